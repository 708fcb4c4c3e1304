/*
 * Converts between 32-bit integers and the tool's hex and decimal text, and supplies rounding,
 * substring and sign helpers. Errors go through RaiseError, and HexToLong also runs its own
 * StatementCheck. Integer results wrap through Wrap32, and reals reach integers through
 * RoundHalfEven.
 */
#include "calc/conversions.h"

#include <algorithm>
#include <cmath>

#include "runtime/runtime.h"

namespace tc {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Ties go to the even neighbour whatever the FPU rounding mode is.
double RoundHalfEven(double x) {
    const double f = std::floor(x);
    const double d = x - f;  // exact: x and f share the binade or x is whole
    if (d < 0.5) return f;
    if (d > 0.5) return f + 1.0;
    // An exact half goes to the even neighbour: 2.5 gives 2, and -2.5 has f = -3 with fmod -1, so
    // it gives -2.
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

int HexDigitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The lowest `digits` hex digits of bits, upper case, leading zeros kept.
std::string LowDigits(uint64_t bits, int digits) {
    std::string out(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        out[static_cast<size_t>(i)] = kDigits[bits & 15u];
        bits >>= 4;
    }
    return out;
}

}  // namespace

// Reads leading hex digits of either case and stops at the first other character. The result is
// the low 32 bits, so "FFFFFFFF" gives -1 and "123456789" gives 0x23456789.
int32_t HexToLong(std::string_view text) {
    // The caller's statement reports what is already pending.
    if (ErrorPending()) return 0;
    uint64_t acc = 0;
    int significant = 0;
    bool overflow = false;
    for (unsigned char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) break;
        // Leading zeros are not counted, so only a seventeenth significant digit overflows; that
        // raises error 6 and yields 0.
        if (significant > 0 || digit != 0) {
            if (++significant == 17) {
                overflow = true;
                break;
            }
        }
        acc = (acc << 4) | static_cast<uint64_t>(digit);
    }
    int32_t result = 0;
    if (overflow) RaiseError(6);
    else result = static_cast<int32_t>(static_cast<uint32_t>(acc));
    StatementCheck(kHexToLongLine);
    return result;
}

// A positive value gets its fewest digits and width is ignored. A negative one gets the fewest
// digits k that sign-extend back: -32768 has ~bits 0x7FFF, k = 4, and gives "8000".
std::string HexText(int64_t value, int width) {
    if (value == 0) return "0";
    const uint64_t bits = static_cast<uint64_t>(value);
    if (value > 0) {
        int digits = 1;
        while (digits < 16 && (bits >> (4 * digits)) != 0) ++digits;
        return LowDigits(bits, digits);
    }
    // k: fewest digits that still read back as the value under sign
    // extension, i.e. ~value < 2^(4k-1).
    const uint64_t magnitudeLess1 = ~bits;
    int k = 1;
    while (k < 16 && (magnitudeLess1 >> (4 * k - 1)) != 0) ++k;
    int w;
    // Width takes effect only as 4 or 8 and only when k fits. Otherwise k is padded to 4, 8 or 16,
    // so -1 gives "FFFF" with width 0 and "FFFFFFFF" with width 8.
    if ((width == 4 || width == 8) && k <= width) w = width;
    else w = k <= 4 ? 4 : (k <= 8 ? 8 : 16);
    return LowDigits(bits, w);
}

std::string HexTextOfReal(double x) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // Anything outside ±2^63 would overflow the int64_t cast, so it raises error 6 and gives the
    // empty text.
    if (!(x < kLimit && x > -kLimit)) {  // NaN lands here too
        RaiseError(6);
        return std::string();
    }
    return HexText(static_cast<int64_t>(RoundHalfEven(x)), 8);
}

std::string DecimalText(int64_t value) {
    // The magnitude is taken unsigned so the most negative value converts too. A non-negative
    // number gets a leading space instead of a sign.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char buf[24];
    int pos = sizeof buf;
    do {
        buf[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    buf[--pos] = value < 0 ? '-' : ' ';
    return std::string(buf + pos, buf + sizeof buf);
}

std::string TrimLeft(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Start is 1-based. A start below 1 shortens the length by the shortfall, so MidText("ABCD", 0, 2)
// gives "A". A start past the end gives the empty text.
std::string MidText(std::string_view text, int64_t start, int64_t length) {
    if (length <= 0) return std::string();
    if (start < 1) {
        // 1 - start computed unsigned: it cannot overflow there.
        const uint64_t shortfall = 1u - static_cast<uint64_t>(start);
        if (static_cast<uint64_t>(length) <= shortfall) return std::string();
        length -= static_cast<int64_t>(shortfall);
        start = 1;
    }
    const uint64_t size = text.size();
    if (static_cast<uint64_t>(start) > size) return std::string();
    const uint64_t from = static_cast<uint64_t>(start) - 1;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(length), size - from);
    return std::string(text.substr(from, count));
}

std::string CharText(int32_t code) {
    if (code < 0 || code > 255) {
        RaiseError(5);
        return std::string();
    }
    return std::string(1, static_cast<char>(static_cast<unsigned char>(code)));
}

int32_t RoundToInteger(double x) {
    // Values outside 32 bits never reach this; keep them free of UB anyway.
    if (std::isnan(x)) return 0;
    const double r = RoundHalfEven(x);
    // Values beyond the int64_t range return 0 rather than cast; inside it, the result wraps to 32
    // bits.
    if (r >= 9223372036854775807.0 || r <= -9223372036854775808.0) return 0;
    return Wrap32(static_cast<int64_t>(r));
}

double WholePart(double x) { return std::floor(x); }

int32_t SignOf(int32_t value) { return (value > 0) - (value < 0); }

int32_t AbsoluteValue(int32_t value) {
    // The most negative value wraps back to itself.
    return value < 0 ? Wrap32(-static_cast<int64_t>(value)) : value;
}

}  // namespace tc
