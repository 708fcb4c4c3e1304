// ValidateAnswer over any typed text, for both kinds of question: every
// prefix of an acceptable answer is acceptable (the line editor relies on
// it when it takes characters back), and what it accepts and the value it
// gives agree with a plain reading of the answer forms.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/answer_validator.h"
#include "console/integer_answer.h"
#include "console/line_input.h"

namespace {

using tc::AnswerKind;

bool AllOf(const std::string& s, const char* set) {
    return s.find_first_not_of(set) == std::string::npos;
}

std::optional<std::string> TextValue(const std::string& a) {
    if (!a.empty() && a[0] == '"') {
        const size_t close = a.find('"', 1);
        if (close == std::string::npos) return a.substr(1);
        if (close + 1 != a.size()) return std::nullopt;
        return a.substr(1, close - 1);
    }
    if (a.find(',') != std::string::npos) return std::nullopt;
    return a;
}

std::optional<int16_t> IntegerValue(const std::string& a) {
    if (a.empty() || a == "-" || a == "&") return 0;
    if (a.find_first_of("\",") != std::string::npos) return std::nullopt;
    if (a[0] == '&') {
        const std::string digits = a.substr(2);
        unsigned long v;
        if (a[1] == 'H' || a[1] == 'h') {
            if (digits.size() > 4 || !AllOf(digits, "0123456789ABCDEFabcdef")) return std::nullopt;
            v = digits.empty() ? 0 : std::strtoul(digits.c_str(), nullptr, 16);
        } else if (a[1] == 'O' || a[1] == 'o') {
            if (digits.size() > 6 || !AllOf(digits, "01234567")) return std::nullopt;
            v = digits.empty() ? 0 : std::strtoul(digits.c_str(), nullptr, 8);
            if (v > 0xFFFF) return std::nullopt;
        } else {
            return std::nullopt;
        }
        return static_cast<int16_t>(static_cast<uint16_t>(v));
    }
    const bool negative = a[0] == '-';
    const std::string digits = a.substr(negative ? 1 : 0);
    if (digits.size() > 5 || !AllOf(digits, "0123456789")) return std::nullopt;
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
    const long v = std::strtol(a.c_str(), nullptr, 10);
    if (v < -32768 || v > 32767) return std::nullopt;
    return static_cast<int16_t>(v);
}

void Check(const std::string& answer) {
    const tc::AnswerCheck text = tc::ValidateAnswer(answer, AnswerKind::Text);
    const tc::AnswerCheck number = tc::ValidateAnswer(answer, AnswerKind::Integer16);

    const auto wantText = TextValue(answer);
    if (text.acceptable != wantText.has_value()) std::abort();
    if (wantText && text.text != *wantText) std::abort();

    const auto wantNumber = IntegerValue(answer);
    if (number.acceptable != wantNumber.has_value()) std::abort();
    if (wantNumber && number.number != *wantNumber) std::abort();
    if (!number.acceptable && number.number != 0) std::abort();

    // The batch command reads its numbers with the same rule.
    int16_t parsed = 12345;
    const bool parsedOk = tc::ParseIntegerAnswer(answer, parsed);
    if (answer.find('"') == std::string::npos && answer.find(',') == std::string::npos &&
        (parsedOk != number.acceptable || (parsedOk && parsed != number.number)))
        std::abort();

    if (number.acceptable) {
        // The value reads back from its decimal and its &H form.
        const int16_t v = number.number;
        static const char kHex[] = "0123456789ABCDEF";
        const auto bits = static_cast<uint16_t>(v);
        std::string hex = "&H";
        for (int shift = 12; shift >= 0; shift -= 4) hex += kHex[(bits >> shift) & 15];
        for (const std::string& form : {std::to_string(v), hex}) {
            const tc::AnswerCheck again = tc::ValidateAnswer(form, AnswerKind::Integer16);
            if (!again.acceptable || again.number != v) std::abort();
        }
    }

    // Every prefix of an acceptable answer is acceptable.
    for (size_t n = 0; n < answer.size(); ++n) {
        const std::string prefix = answer.substr(0, n);
        if (text.acceptable && !tc::ValidateAnswer(prefix, AnswerKind::Text).acceptable)
            std::abort();
        if (number.acceptable && !tc::ValidateAnswer(prefix, AnswerKind::Integer16).acceptable)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The editor never holds a longer answer.
    if (size > tc::kMaxAnswer) size = tc::kMaxAnswer;
    Check(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
