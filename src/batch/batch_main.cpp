// tallocalc-report: the pointer report of a round, from the command line,
// and the steps around it that rippers take: tables read from game files,
// address maps, CSV/TSV/JSON, tracks cut out, a picture of the bank, and
// the search for tables in a game file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "batch/command_line.h"
#include "batch/diagnostics.h"
#include "batch/help_text.h"

#ifndef TALLOCALC_VERSION
#define TALLOCALC_VERSION "unknown"
#endif

namespace {

// Help and version text: a failed write of it is a failure too.
int PrintText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        tc::Say(std::string("standard output: ") + std::strerror(errno));
        return tc::kExitFailed;
    }
    return tc::kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        tc::BatchCommandLine line =
            tc::ParseBatchOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (argc > 0 && argv[0][0] != '\0') line.options.program = argv[0];
        switch (line.action) {
            case tc::BatchCommandLine::Action::Help:
                return PrintText(tc::HelpText());
            case tc::BatchCommandLine::Action::Version:
                return PrintText(std::string(tc::kProgramName) + " (TalloCalc) " +
                                 TALLOCALC_VERSION + "\n");
            case tc::BatchCommandLine::Action::Completion:
                return PrintText(tc::CompletionScript(*line.options.completion));
            case tc::BatchCommandLine::Action::Usage:
                tc::Say(line.message);
                return tc::kExitInvalid;
            case tc::BatchCommandLine::Action::Run:
                break;
        }
        return tc::RunBatch(line.options, line.table);
    } catch (const std::bad_alloc&) {
        // Short enough to need no memory of its own.
        tc::Say("out of memory");
        return tc::kExitFailed;
    }
}
