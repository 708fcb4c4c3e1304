#include "console/answer_validator.h"

#include "console/integer_answer.h"

namespace tc {

namespace {

struct Field {
    bool ok = false;
    bool quoted = false;
    std::string value;
};

Field ReadOnlyField(const std::string& answer) {
    Field f;
    if (!answer.empty() && answer.front() == '"') {
        f.quoted = true;
        const auto close = answer.find('"', 1);
        if (close == std::string::npos) {
            // Never closed: the rest, commas included, is the value.
            f.value = answer.substr(1);
            f.ok = true;
            return f;
        }
        f.value = answer.substr(1, close - 1);
        // After the closing quote only a separating comma could follow, and
        // that would start a second field.
        f.ok = close + 1 == answer.size();
        return f;
    }
    if (answer.find(',') != std::string::npos) return f;
    f.value = answer;
    f.ok = true;
    return f;
}

}  // namespace

AnswerCheck ValidateAnswer(const std::string& answer, AnswerKind kind) {
    AnswerCheck out;
    Field field = ReadOnlyField(answer);
    if (!field.ok) return out;
    switch (kind) {
        case AnswerKind::Text:
            out.acceptable = true;
            out.text = std::move(field.value);
            break;
        case AnswerKind::Integer16:
            // A quote is no part of any number form, wherever it stands.
            if (field.quoted) return out;
            out.acceptable = ParseIntegerAnswer(field.value, out.number);
            if (!out.acceptable) out.number = 0;
            break;
    }
    return out;
}

}  // namespace tc
