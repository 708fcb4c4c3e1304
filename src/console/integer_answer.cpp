/*
 * Decides whether typed text is an acceptable 16-bit integer answer and yields its value. Text
 * starting with & goes to a radix parser that caps the digit count and reinterprets values up to
 * 65535 as signed bit patterns. Any other text is read as optionally negative decimal.
 */
#include "console/integer_answer.h"

namespace tc {

namespace {

int DigitValue(char c, int radix) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return -1;
    // This check rejects 8, 9 and A to F for octal.
    return d < radix ? d : -1;
}

// Digits after "&H" or "&O"; none at all is the prefix alone, value 0.
bool ParsePattern(const std::string& digits, int radix, size_t maxDigits, int16_t& value) {
    // The count is checked before any digit. Six octal digits "177777" reach 65535, while seven
    // fail at once.
    if (digits.size() > maxDigits) return false;
    uint32_t v = 0;
    for (char c : digits) {
        const int d = DigitValue(c, radix);
        if (d < 0) return false;
        v = v * radix + d;
    }
    if (v > 0xFFFF) return false;
    // &HFFFF gives 65535, whose 16-bit pattern is -1.
    value = static_cast<int16_t>(static_cast<uint16_t>(v));
    return true;
}

}  // namespace

bool ParseIntegerAnswer(const std::string& text, int16_t& value) {
    if (!text.empty() && text[0] == '&') {
        if (text.size() == 1) {
            value = 0;
            return true;
        }
        // This holds whatever follows the two-character prefix. "&H" alone leaves it empty, which
        // ParsePattern reads as 0.
        const std::string digits = text.substr(2);
        switch (text[1]) {
            case 'H': case 'h': return ParsePattern(digits, 16, 4, value);
            case 'O': case 'o': return ParsePattern(digits, 8, 6, value);
            default: return false;
        }
    }
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = text.substr(negative ? 1 : 0);
    if (digits.empty()) {
        value = 0;
        return true;
    }
    // A leading zero only as the whole number; more than 5 digits never fit.
    if ((digits[0] == '0' && digits.size() > 1) || digits.size() > 5) return false;
    int32_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // 32768 is allowed only when negative, because the negation comes after this check and -32768
    // fits int16.
    if (v > (negative ? 32768 : 32767)) return false;
    value = static_cast<int16_t>(negative ? -v : v);
    return true;
}

}  // namespace tc
