#pragma once
// --as-typed: the round exactly as the window tool runs it, statement by
// statement, with its error dialogs printed as lines on standard error.
#include <cstdint>
#include <string>
#include <vector>

#include "batch/byte_sink.h"

namespace tc {

struct TypedRoundInput {
    std::string base, strip;
    // Exactly one: the pointer text itself, or a file read as the answer X
    // reads Input.txt.
    bool fromFile = false;
    std::string pointerText, pointersFile;
    int16_t cntrOpt = 0, cntrBase = 0, endianOpt = 0, negfix = 0;
};

struct TypedRound {
    bool reported = false;          // an error line was printed
    std::vector<uint16_t> pointers; // the pieces as numbers
    std::vector<uint32_t> starts;   // the starts as the report prints them
};

// Runs the round's steps up to the report. Error lines go to standard
// error as "line 223: error 9: Subscript out of range".
TypedRound RunTypedRound(const TypedRoundInput& input);

// The round's report, written by the statement writer, into sink.
// False with message when the scratch space for it fails.
bool WriteTypedReport(ByteSink& sink, std::string& message);

}  // namespace tc
