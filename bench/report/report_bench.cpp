// Figures for the report path: computing and writing a large table through
// the window tool's writer (every item written at once), through the batch
// command (blocks), and a plain write of the same bytes for comparison.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "calc/calc_state.h"
#include "report/file_ops.h"
#include "report/pointer_load.h"
#include "report/report_writer.h"
#include "runtime/runtime.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Wall time in seconds since the given point, as a double.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Reads the whole file in binary, so the window and batch reports can be compared byte for byte.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pointers rising by 16 from 8000, so every size is F.
std::string Pointers(long pieces) {
    // Each piece is four upper-case hex digits, for example k = 1 gives "8010"; the mask wraps the
    // value, so k = 2048 gives 0x10000 & 0xFFFF = "0000".
    std::string text;
    text.reserve(pieces * 4);
    char piece[8];
    for (long k = 0; k < pieces; ++k) {
        std::snprintf(piece, sizeof piece, "%04lX", (0x8000 + 16 * k) & 0xFFFF);
        text += piece;
    }
    return text;
}

// Throughput is bytes / 1e6 / seconds, for example 2,000,000 bytes in 0.01 s shows 200.0 MB/s; a
// zero time is replaced by 1e-9 so the division stays finite.
void Row(const char* what, double seconds, size_t bytes) {
    std::printf("  %-34s %9.2f ms  %9.1f MB/s\n", what, seconds * 1e3,
                bytes / 1e6 / (seconds > 0 ? seconds : 1e-9));
}

// Base 70000 and strip 8000 match the settings Measure gives the window path, so both reports
// should come out the same. Returns the exit code, or -1 when the spawn fails or the child did not
// exit normally.
int RunBatch(const std::string& input, const std::string& output) {
    std::string args[] = {TC_REPORT_COMMAND, "--base", "70000", "--strip", "8000",
                          "--pointers-file", input, "-o", output};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                    args[4].data(), args[5].data(), args[6].data(), args[7].data(),
                    args[8].data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Measure(const char* title, long pieces, const std::string& dir) {
    const std::string input = dir + "/Input.txt", window = dir + "/window.txt",
                      batch = dir + "/batch.txt", plain = dir + "/plain.txt";
    std::ofstream(input, std::ios::binary) << Pointers(pieces) << "\r\n";
    std::printf("%s: %ld pieces, %ld tracks, pointer text %.2f MB\n", title, pieces, pieces - 1,
                pieces * 4 / 1e6);

    tc::CalcSettings& s = tc::Settings();
    // Settings are reset on every call, so the second measurement does not inherit the first one's
    // pointer text.
    s = tc::CalcSettings{"70000", "8000", "X", 0, 0, 0, 0};
    auto t = Clock::now();
    tc::LoadPointerText(input, s.PointerText);
    Row("load the field (ReadField)", Seconds(t), s.PointerText.size());

    t = Clock::now();
    // Splitting must come before computing, because the tracks are computed from the split
    // pointers.
    tc::SplitPointers();
    tc::ComputeTracks();
    const double compute = Seconds(t);

    t = Clock::now();
    tc::WriteReport(window);
    const double writeTime = Seconds(t);
    // The report is read back after the timer stops, so reading is not counted in the writer's
    // time.
    const std::string bytes = ReadBytes(window);
    Row("split and compute", compute, s.PointerText.size());
    Row("window writer (item by item)", writeTime, bytes.size());

    t = Clock::now();
    const int rc = RunBatch(input, batch);
    const double batchTime = Seconds(t);
    Row("batch command (whole run)", batchTime, bytes.size());
    // A mismatch is only printed; the remaining rows are still measured.
    if (rc != 0 || ReadBytes(batch) != bytes) std::printf("  !! batch output differs (exit %d)\n", rc);

    t = Clock::now();
    const int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    size_t done = 0;
    // Loops over partial writes, and stops on an error or a zero-byte write.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += n;
    }
    close(fd);
    Row("plain write of the same bytes", Seconds(t), bytes.size());
    std::printf("  report size %.2f MB\n\n", bytes.size() / 1e6);
}

}  // namespace

int main() {
    char templ[] = "/tmp/tc-report-bench-XXXXXX";
    if (!mkdtemp(templ)) return 1;
    const std::string dir = templ;
    tc::ResetRuntime();
    // Tracks are pieces minus one, so 8193 pieces give 8,192 tracks; 1 << 18 pieces of four
    // characters give 1,048,576 characters of pointer text.
    Measure("8,192 tracks", 8193, dir);
    Measure("1 MB of pointers", 1 << 18, dir);
    if (tc::PendingError()) std::printf("!! error %d pending\n", tc::PendingError());
    std::filesystem::remove_all(dir);
    return 0;
}
