// tallocalc-report: one round of the calculator from the command line. It
// writes the report that a round with the same answers writes, and prints
// to standard error what the round would show in its error dialogs.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "calc/calc_state.h"
#include "console/runtime.h"
#include "report/batch_options.h"
#include "report/file_ops.h"
#include "report/pointer_load.h"
#include "report/report_writer.h"

#ifndef TALLOCALC_VERSION
// The name --version prints when the build does not define a version.
#define TALLOCALC_VERSION "unknown"
#endif

namespace {

// The name at the start of every usage and critical message.
constexpr const char* kProgram = "tallocalc-report";

constexpr const char* kUsage =
    "Usage: tallocalc-report --base HEX --strip HEX (--pointers TEXT | --pointers-file FILE)\n"
    "                        [--cntr-opt N] [--cntr-base N] [--endian-opt N] [--negfix N]\n"
    "                        [-o FILE]\n";

constexpr const char* kHelp =
    "Writes the pointer report that a TalloCalc round with the same answers\n"
    "writes, byte for byte, to standard output or to FILE.\n"
    "\n"
    "  --base HEX            the answer to \"Base offset$: \", taken as given\n"
    "  --strip HEX           the answer to \"Strip amt$: \", taken as given\n"
    "  --pointers TEXT       the pointer text, taken as given (\"X\" is the text X)\n"
    "  --pointers-file FILE  the first field of FILE, as the answer X loads Input.txt\n"
    "  --cntr-opt N          track numbers: 0 decimal, other hexadecimal (default 0)\n"
    "  --cntr-base N         first track number: 0 counts from 0, other from 1 (default 0)\n"
    "  --endian-opt N        pointers: 0 big-endian, other little-endian (default 0)\n"
    "  --negfix N            negative sizes: 0 as 8 hex digits, other with a minus sign\n"
    "                        (default 0)\n"
    "  -o, --output FILE     write the report to FILE, replacing it (default: standard\n"
    "                        output)\n"
    "  --help                show this help and exit\n"
    "  --version             show the version and exit\n"
    "\n"
    "Each N is what an integer question of the calculator accepts: a decimal number\n"
    "from -32768 to 32767 without leading zeros, &H with up to 4 hex digits, &O with\n"
    "up to 6 octal digits (at most &O177777), or empty, \"-\", \"&\", \"&H\" or \"&O\" for 0.\n"
    "&H and &O values above 32767 stand for their 16-bit pattern (&HFFFF is -1).\n"
    "\n"
    "Errors that a round would show in its dialog are printed to standard error,\n"
    "one a line, as \"line 223: error 9: Subscript out of range\", and the report is\n"
    "finished as after answering Yes.\n"
    "\n"
    "Exit status: 0 nothing reported, 1 errors reported, 2 wrong usage (nothing is\n"
    "written).\n";

// Error dialogs become lines on standard error, each answered Yes.
class BatchHost final : public tc::ConsoleHost {
public:
    // Set by the first reported error. main turns it into exit status 1.
    bool reported = false;

    // A wait of zero or less only yields the thread instead of sleeping.
    void Sleep(int ms) override {
        if (ms <= 0) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    // Prints the error as one line on standard error and answers Yes, so the round carries on and
    // the report is still finished.
    bool AskContinue(int error, int line) override {
        std::fprintf(stderr, "line %d: error %d: %s\n", line, error, tc::ErrorWords(error));
        reported = true;
        return true;
    }
    // Prints the caption and text under the program name, then ends the process at once with
    // status 1. std::_Exit runs no exit handlers and flushes no streams.
    [[noreturn]] void Critical(int number) override {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, tc::CriticalCaption(number).c_str(),
                     tc::CriticalText(number).c_str());
        std::_Exit(1);
    }
    void Tone(double, int) override {}
    void SetTitle(const std::string&) override {}
};

// The message, the usage text and a hint about --help go to standard error. Status 2 follows
// before any report is written.
[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more information.\n", kProgram,
                 message.c_str(), kUsage, kProgram);
    std::exit(2);
}

// Help and version print to standard output and exit with 0, and a usage problem exits with 2.
// Only the Run action returns its options to main.
tc::BatchOptions Parse(int argc, char** argv) {
    const tc::BatchCommandLine line =
        tc::ParseBatchOptions(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
        case tc::BatchCommandLine::Action::Help:
            std::fputs(kUsage, stdout);
            std::fputs("\n", stdout);
            std::fputs(kHelp, stdout);
            std::exit(0);
        case tc::BatchCommandLine::Action::Version:
            std::printf("%s (TalloCalc) %s\n", kProgram, TALLOCALC_VERSION);
            std::exit(0);
        case tc::BatchCommandLine::Action::Usage:
            // UsageError does not return, so control never falls through into the Run case.
            UsageError(line.message);
        case tc::BatchCommandLine::Action::Run:
            break;
    }
    return line.options;
}

}  // namespace

int main(int argc, char** argv) {
    const tc::BatchOptions o = Parse(argc, argv);

    BatchHost host;
    // The runtime is reset first. This host then receives the round's dialogs, waits and critical
    // errors.
    tc::ResetRuntime();
    tc::SetHost(&host);

    // The round as the calculator runs it: arrays as at start-up, the
    // answers, the load for "X", the two computing steps, the report.
    tc::CreateTables(1);
    tc::CalcSettings& s = tc::Settings();
    // The settings go back to their defaults before the answers are filled in. base and strip are
    // dereferenced without a check, so main relies on the Run action carrying both.
    s = tc::CalcSettings{};
    s.BaseOffset = *o.base;
    s.StripAmt = *o.strip;
    // With a pointers file the text starts as X, the answer that triggers the load.
    // LoadPointerText leaves it as X when the open fails.
    if (o.pointersFile) {
        s.PointerText.assign(1, 'X');  // (not = "X": a false -Wrestrict in GCC 12)
        tc::LoadPointerText(*o.pointersFile, s.PointerText);
    } else {
        s.PointerText = *o.pointers;
    }
    s.CntrOpt = o.cntrOpt;
    s.CntrBase = o.cntrBase;
    s.EndianOpt = o.endianOpt;
    s.Negfix = o.negfix;

    // Pointers are split first and tracks computed second, each step followed by the statement
    // check a round makes there.
    tc::SplitPointers();
    tc::StatementCheck(80);
    tc::ComputeTracks();
    tc::StatementCheck(81);

    // Turned on before the report opens, because only output files opened afterwards gather their
    // items into blocks.
    tc::SetBlockWrites(true);
    if (o.output) tc::WriteReport(*o.output);
    else tc::WriteReportToDescriptor(STDOUT_FILENO);
    // Closes whatever is still open once the report is done.
    tc::CloseAllFiles();
    // Exit status 1 when any error line went to standard error, otherwise 0.
    return host.reported ? 1 : 0;
}
