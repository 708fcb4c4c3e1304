#pragma once
// The tool's readers and writers of hex and decimal text, and the small
// numeric helpers. Integer arithmetic wraps; reals round ties to even.
#include <cstdint>
#include <string>
#include <string_view>

namespace tc {

// Line number of HexToLong's own statement.
inline constexpr int kHexToLongLine = 124;

int32_t HexToLong(std::string_view text);     // error 6 past 16 digits
std::string HexText(int64_t value, int width);     // width 0, 4 or 8
std::string HexTextOfReal(double x);               // error 6 out of range
std::string DecimalText(int64_t value);            // " 5", "-3"
std::string TrimLeft(const std::string& text);     // spaces only
std::string MidText(std::string_view text, int64_t start, int64_t length);
std::string CharText(int32_t code);                // error 5 outside 0..255
int32_t RoundToInteger(double x);
double WholePart(double x);
int32_t SignOf(int32_t value);
int32_t AbsoluteValue(int32_t value);

// Wrapping 32-bit arithmetic without signed overflow.
inline int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
inline int16_t Wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

}  // namespace tc
