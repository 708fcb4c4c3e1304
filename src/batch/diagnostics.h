#pragma once
// How the command says what went wrong, and its exit statuses: one line
// "tallocalc-report: <what>: <reason>" on standard error, and one status
// for each way a step ends, the same for a run and a scan, which both go
// as a list of named steps.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "output/output_guard.h"

namespace tc {

inline constexpr const char* kProgramName = "tallocalc-report";

constexpr int kExitDone = 0, kExitFailed = 1, kExitInvalid = 2;

// The message stays one line whatever a file's name in it holds: control
// characters show as '?', as Shown() shows any value.
inline void Say(const std::string& message) {
    std::string line = message;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    std::fprintf(stderr, "%s: %s\n", kProgramName, line.c_str());
}

// Done: 0. Failed (a file could not be read or written): 1. Refused
// (wrong usage, invalid input, an output that is an input or another
// output; nothing is written): 2.
inline int ExitStatus(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done: return kExitDone;
        case Outcome::Failed: return kExitFailed;
        case Outcome::Refused: return kExitInvalid;
    }
    return kExitFailed;
}

// Runs the steps of run in order up to the first that does not end Done,
// whose message it says; gives how the last step run ended.
template <typename Run>
Outcome RunSteps(Run& run, std::initializer_list<Outcome (Run::*)()> steps) {
    for (Outcome (Run::*step)() : steps) {
        if (const Outcome ended = (run.*step)(); ended != Outcome::Done) {
            Say(run.Message());
            return ended;
        }
    }
    return Outcome::Done;
}

// "a", "a and b", "a, b and c".
inline std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

}  // namespace tc
