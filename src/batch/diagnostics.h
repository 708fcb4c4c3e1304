#pragma once
// How the command says what went wrong, and its exit statuses: one line
// "tallocalc-report: <what>: <reason>" on standard error.
#include <cstdio>
#include <string>

namespace tc {

constexpr int kExitDone = 0, kExitFailed = 1, kExitInvalid = 2;

// The message stays one line whatever a file's name in it holds: control
// characters show as '?', as Shown() shows any value.
inline void Say(const std::string& message) {
    std::string line = message;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    std::fprintf(stderr, "tallocalc-report: %s\n", line.c_str());
}

}  // namespace tc
