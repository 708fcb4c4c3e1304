#pragma once
// How the command says what went wrong, and its exit statuses: one line
// "tallocalc-report: <what>: <reason>" on standard error.
#include <cstdio>
#include <string>

namespace tc {

constexpr int kExitDone = 0, kExitFailed = 1, kExitInvalid = 2;

inline void Say(const std::string& message) {
    std::fprintf(stderr, "tallocalc-report: %s\n", message.c_str());
}

}  // namespace tc
