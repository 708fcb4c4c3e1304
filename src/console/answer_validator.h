#pragma once
// Whether a typed answer may stand, and the value it gives. Pure: the line
// editor calls it after every keystroke, so it must never have side effects.
#include <cstdint>
#include <string>

namespace tc {

// The kind of variable a question fills.
enum class AnswerKind { Text, Integer16 };

struct AnswerCheck {
    bool acceptable = false;
    std::string text;    // the value of a Text answer
    int16_t number = 0;  // the value of an Integer16 answer
};

// Reads the whole answer as fields (a leading double quote opens a quoted
// field, a comma outside quotes starts another one, nothing is trimmed),
// then tests the one field against the kind. An answer with a second field
// is never acceptable: a question has one target.
AnswerCheck ValidateAnswer(const std::string& answer, AnswerKind kind);

}  // namespace tc
