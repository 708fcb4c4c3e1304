#pragma once
// Numbers written straight into a buffer, for the formats' hot loops.
#include <charconv>
#include <cstdint>
#include <cstring>

namespace tc {

namespace detail {
// Two hex digits a byte, the first in the lower address.
struct HexPairs {
    uint16_t pair[256];
    constexpr HexPairs() : pair() {
        const char* digits = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b)
            pair[b] = static_cast<uint16_t>(static_cast<unsigned char>(digits[b >> 4]) |
                                            (static_cast<unsigned char>(digits[b & 15]) << 8));
    }
};
inline constexpr HexPairs kHexPairs;
}  // namespace detail

// Upper-case hex without leading zeros ("0" for zero), written as 8 bytes:
// the digits, then spaces. Gives the number of digits.
inline int HexPadded(char* p, uint32_t v) {
    const int digits = v ? (35 - __builtin_clz(v)) / 4 : 1;
    uint64_t x = uint64_t{detail::kHexPairs.pair[v >> 24]} |
                 uint64_t{detail::kHexPairs.pair[(v >> 16) & 255]} << 16 |
                 uint64_t{detail::kHexPairs.pair[(v >> 8) & 255]} << 32 |
                 uint64_t{detail::kHexPairs.pair[v & 255]} << 48;
    x >>= 8 * (8 - digits);
    if (digits < 8) x |= 0x2020202020202020ull << (8 * digits);
    std::memcpy(p, &x, 8);
    return digits;
}

// Decimal (or upper-case hex with base 16), a minus sign when negative;
// gives the end. Room for 21 bytes.
inline char* Signed(char* p, int64_t v, int base = 10) {
    char* end = std::to_chars(p, p + 21, v, base).ptr;
    if (base == 16)
        for (char* q = p; q < end; ++q)
            if (*q >= 'a') *q = static_cast<char>(*q - 'a' + 'A');
    return end;
}

inline char* Unsigned(char* p, uint64_t v, int base = 10) {
    char* end = std::to_chars(p, p + 20, v, base).ptr;
    if (base == 16)
        for (char* q = p; q < end; ++q)
            if (*q >= 'a') *q = static_cast<char>(*q - 'a' + 'A');
    return end;
}

}  // namespace tc
