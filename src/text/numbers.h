#pragma once
// Numbers as people write and read them in options and messages.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/hex_value.h"

namespace tc {

// A whole number: decimal digits, or hex digits after "0x", "0X" or "$".
// False for anything else, or beyond 32 bits.
inline bool ParseWholeNumber(std::string_view text, uint32_t& value) {
    if (HexPrefixLength(text) > 0) return ParseHexNumber(text, value);
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// A hex number in a message: "0x1FFFC", so that it never reads as decimal.
inline std::string HexForPeople(uint64_t value) { return "0x" + UpperHex(value); }

inline std::string Decimal(int64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

}  // namespace tc
