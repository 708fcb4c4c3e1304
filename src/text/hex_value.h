#pragma once
// The command line's hex numbers: 1 to 8 hex digits, optionally after
// "0x", "0X" or "$". Nothing else is taken: no sign, no space, no suffix.
#include <cstdint>
#include <string>
#include <string_view>

namespace tc {

// The rule as messages give it.
inline constexpr const char* kHexNumberRule = "1 to 8 hex digits, optionally after 0x, 0X or $";

namespace detail {
struct HexDigitTable {
    signed char value[256];
    constexpr HexDigitTable() : value() {
        for (int c = 0; c < 256; ++c)
            value[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                       : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                       : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                              : -1;
    }
};
inline constexpr HexDigitTable kHexDigits;
}  // namespace detail

// 0..15 for a hex digit, -1 for anything else.
inline int HexDigitValue(char c) { return detail::kHexDigits.value[static_cast<unsigned char>(c)]; }

// The prefix a hex number may carry ("0x", "0X", "$"), or 0 when none.
inline size_t HexPrefixLength(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return 2;
    if (!text.empty() && text[0] == '$') return 1;
    return 0;
}

// The digits of a valid hex number, without its prefix; false when text is
// not one (digits then names nothing useful).
inline bool HexNumberDigits(std::string_view text, std::string_view& digits) {
    digits = text.substr(HexPrefixLength(text));
    if (digits.empty() || digits.size() > 8) return false;
    for (char c : digits)
        if (HexDigitValue(c) < 0) return false;
    return true;
}

inline bool ParseHexNumber(std::string_view text, uint32_t& value) {
    std::string_view digits;
    if (!HexNumberDigits(text, digits)) return false;
    uint32_t v = 0;
    for (char c : digits) v = v * 16 + static_cast<uint32_t>(HexDigitValue(c));
    value = v;
    return true;
}

// Uppercase hex digits without leading zeros ("0" for zero), as the
// messages, settings lines and file names show offsets.
inline std::string UpperHex(uint64_t value) {
    char digits[16];
    char* first = digits + sizeof digits;
    do {
        *--first = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    } while (value != 0);
    return std::string(first, digits + sizeof digits);
}

}  // namespace tc
