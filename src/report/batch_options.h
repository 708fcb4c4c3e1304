#pragma once
// The batch command's command line, read without side effects so that it
// can be tested and fuzzed in-process; printing and exiting stay with main.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tc {

struct BatchOptions {
    std::optional<std::string> base, strip, pointers, pointersFile, output;
    int16_t cntrOpt = 0, cntrBase = 0, endianOpt = 0, negfix = 0;
    bool operator==(const BatchOptions&) const = default;
};

struct BatchCommandLine {
    // Run: options hold a complete round. Help and Version: print and end.
    // Usage: message says what is wrong with the line.
    enum class Action { Run, Help, Version, Usage } action = Action::Usage;
    BatchOptions options;
    std::string message;
};

// Reads the arguments after the program name, in order; the first of
// --help, --version or a mistake decides.
BatchCommandLine ParseBatchOptions(const std::vector<std::string>& args);

}  // namespace tc
