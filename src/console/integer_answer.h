#pragma once
#include <cstdint>
#include <string>

namespace tc {

// Whether a field value is an acceptable answer to a 16-bit integer
// question, and if so its value: empty, "-", decimal within
// -32768..32767 without leading zeros, "&", "&H"/"&O" alone, &H with up to
// 4 hex digits, &O with up to 6 octal digits and at most 65535. Hex and
// octal values are 16-bit patterns (&HFFFF is -1). `value` is set only
// when the text is acceptable.
bool ParseIntegerAnswer(const std::string& text, int16_t& value);

}  // namespace tc
