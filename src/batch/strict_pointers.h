#pragma once
// The strict reading of a pointer text: whitespace (line ends included) and
// commas separate tokens, a token may start with 0x, 0X or $, every other
// character is a hex digit, and the digits, joined in order, make whole
// 4-digit pointers. The first token sets the width of all: 2 digits (bytes
// from a hex editor, joined in pairs) or a multiple of 4, so that a digit
// dropped from one token is caught there rather than shifting every
// pointer after it. Fed in pieces, so a file is read as it comes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

class StrictPointerReader {
public:
    // Room for the pointers of an input of about this many bytes.
    void Expect(uint64_t bytes) {
        pointers_.reserve(static_cast<size_t>(std::min<uint64_t>(bytes / 4 + 1, 1u << 24)));
    }
    // False at the first byte that breaks the rules; Error() says where.
    bool Feed(std::string_view bytes);
    // False when the input ended inside a token that needs more, or when
    // the digits do not make whole pointers.
    bool Finish();

    // The pointers as typed, four digits each, most significant first.
    const std::vector<uint16_t>& Pointers() const { return pointers_; }
    std::vector<uint16_t>& Pointers() { return pointers_; }
    // "line L, column C: <what>", without the name of the input.
    const std::string& Error() const { return error_; }
    uint64_t DigitCount() const { return digits_; }

private:
    bool Fail(uint64_t line, uint64_t column, const std::string& what);
    bool Digit(int value);
    void TakePendingZero();
    void BeginToken();
    bool EndToken();

    std::vector<uint16_t> pointers_;
    std::string error_;
    uint64_t line_ = 1, column_ = 0;  // of the byte last looked at
    uint64_t digits_ = 0;
    uint32_t partial_ = 0;            // digits of the pointer being read
    uint64_t pointerLine_ = 0, pointerColumn_ = 0;  // where it began
    bool inToken_ = false;
    bool zeroPending_ = false;        // a token began with '0': digit or 0x?
    bool prefixOpen_ = false;         // a prefix still waits for its digits
    uint64_t tokenLine_ = 0, tokenColumn_ = 0;
    uint64_t tokenFirstDigit_ = 0;    // digits_ when the token began
    enum class Width { Unknown, Bytes, Words } width_ = Width::Unknown;
    std::string prefix_;
};

// How a message shows one byte of input: 'G', or byte 0x00.
std::string ShownByte(unsigned char c);

}  // namespace tc
