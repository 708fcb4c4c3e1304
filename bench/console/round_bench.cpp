// One round's work after the questions, at a given size, through the
// window tool's path (the pointer field loaded as for "X", split, computed,
// and the report written item by item) and through the batch command on
// the same Input.txt. Best of a few repeats each; both reports must match.
//
//   round_bench REPORT-COMMAND FOLDER PIECES...
//
// Prints per size: "<chars> <tracks> <window seconds> <batch seconds> <report bytes>".
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "calc/calc_state.h"
#include "report/file_ops.h"
#include "report/pointer_load.h"
#include "report/report_writer.h"
#include "runtime/runtime.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 5;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pointers rising by 16 from 8000, wrapping: every size is F or a wrap.
std::string Pointers(long pieces) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text(static_cast<size_t>(pieces) * 4, '0');
    for (long k = 0; k < pieces; ++k) {
        const unsigned v = (0x8000u + 16u * static_cast<unsigned>(k)) & 0xFFFFu;
        for (int d = 0; d < 4; ++d) text[static_cast<size_t>(k * 4 + d)] = kHex[(v >> (12 - 4 * d)) & 15];
    }
    return text;
}

bool RunBatch(const std::string& command, const std::string& input, const std::string& output) {
    std::vector<std::string> args = {command, "--base", "70000", "--strip", "8000",
                                     "--pointers-file", input, "-o", output};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Errors would show as dialogs in the window; here they only count.
class QuietHost final : public tc::ConsoleHost {
public:
    int dialogs = 0;
    void Sleep(int) override {}
    bool AskContinue(int, int) override {
        ++dialogs;
        return true;
    }
    [[noreturn]] void Critical(int number) override {
        std::fprintf(stderr, "round_bench: critical error %d\n", number);
        std::_Exit(1);
    }
    void Tone(double, int) override {}
    void SetTitle(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: round_bench REPORT-COMMAND FOLDER PIECES...\n");
        return 2;
    }
    const std::string command = argv[1], folder = argv[2];
    QuietHost host;
    tc::ResetRuntime();
    tc::SetHost(&host);
    tc::SetBlockWrites(false);  // the window tool's way: every item at once

    for (int a = 3; a < argc; ++a) {
        const long pieces = std::atol(argv[a]);
        const std::string input = folder + "/Input.txt", window = folder + "/window.txt",
                          batch = folder + "/batch.txt";
        std::ofstream(input, std::ios::binary) << Pointers(pieces) << "\r\n";

        double best = 1e9;
        for (int r = 0; r < kRepeats; ++r) {
            tc::CreateTables(1);  // as at start-up: storage for the tables comes anew
            tc::CalcSettings& s = tc::Settings();
            s = tc::CalcSettings{"70000", "8000", "X", 0, 0, 0, 0};
            const auto t = Clock::now();
            tc::LoadPointerText(input, s.PointerText);
            tc::SplitPointers();
            tc::ComputeTracks();
            tc::WriteReport(window);
            best = std::min(best, Since(t));
        }
        double bestBatch = 1e9;
        for (int r = 0; r < kRepeats; ++r) {
            const auto t = Clock::now();
            if (!RunBatch(command, input, batch)) {
                std::fprintf(stderr, "round_bench: the batch command failed\n");
                return 1;
            }
            bestBatch = std::min(bestBatch, Since(t));
        }
        const std::string bytes = ReadBytes(window);
        if (bytes != ReadBytes(batch) || host.dialogs != 0) {
            std::fprintf(stderr, "round_bench: reports differ or errors were raised (%d)\n",
                         host.dialogs);
            return 1;
        }
        std::printf("%ld %ld %.6f %.6f %zu\n", pieces * 4, pieces - 1, best, bestBatch, bytes.size());
        std::fflush(stdout);
    }
    return 0;
}
