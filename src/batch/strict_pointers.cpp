/*
 * Reads pointer text incrementally. Feed walks each byte, keeps the line and column, opens and
 * closes tokens, and passes each hex digit to Digit. Digit joins digits into 16-bit pointers four
 * at a time, whatever the token boundaries. EndToken checks each token's digit count against the
 * width the first token set. Finish must follow the last Feed: it settles a pending '0', an open
 * prefix, the last token and any partial pointer. After the first error, Feed and Finish return
 * false and read nothing more.
 */
#include "batch/strict_pointers.h"

#include <cstdio>

#include "text/hex_value.h"

namespace tc {

std::string ShownByte(unsigned char c) {
    char buf[16];
    // Printable characters other than space are quoted; space is named; every other byte is shown
    // as hex, for example a tab becomes "byte 0x09".
    if (c > 0x20 && c < 0x7F) std::snprintf(buf, sizeof buf, "'%c'", c);
    else if (c == ' ') std::snprintf(buf, sizeof buf, "a space");
    else std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
    return buf;
}

bool StrictPointerReader::Fail(uint64_t line, uint64_t column, const std::string& what) {
    error_ = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
    return false;
}

bool StrictPointerReader::Digit(int value) {
    // A pointer's place is taken at its first digit, so that Finish can point at a pointer left
    // incomplete.
    if (digits_ % 4 == 0) {
        pointerLine_ = line_;
        pointerColumn_ = column_;
    }
    // For example, digits 1, 2, A and B make 0x12AB, pushed after the fourth.
    partial_ = partial_ * 16 + static_cast<uint32_t>(value);
    if (++digits_ % 4 == 0) {
        pointers_.push_back(static_cast<uint16_t>(partial_));
        partial_ = 0;
    }
    return true;
}

// A token's first '0' that turned out to be a digit of its own: it counts
// where it stood, at the token's start.
void StrictPointerReader::TakePendingZero() {
    zeroPending_ = false;
    const uint64_t line = line_, column = column_;
    // The position moves to the token start for the duration of Digit, so a pointer that begins
    // with this zero records that place.
    line_ = tokenLine_;
    column_ = tokenColumn_;
    Digit(0);
    line_ = line;
    column_ = column;
}

void StrictPointerReader::BeginToken() {
    inToken_ = true;
    tokenLine_ = line_;
    tokenColumn_ = column_;
    tokenFirstDigit_ = digits_;
}

// A token's width against the first token's.
bool StrictPointerReader::EndToken() {
    inToken_ = false;
    // Only this token's digits count; a 0x or $ prefix adds none. For example, "0x1234" has width
    // 4 and "12" has width 2.
    const uint64_t width = digits_ - tokenFirstDigit_;
    const char* expected = nullptr;
    switch (width_) {
        case Width::Unknown:
            // Width 2 sets byte mode and 4, 8 and so on set word mode; a first token of 3 digits
            // fails.
            if (width == 2) width_ = Width::Bytes;
            else if (width % 4 == 0) width_ = Width::Words;
            else expected = "every token must have 2 (bytes) or a multiple of 4 (pointers)";
            break;
        case Width::Bytes:
            if (width != 2) expected = "expected 2, as in the first token (bytes)";
            break;
        case Width::Words:
            if (width % 4 != 0) expected = "expected a multiple of 4, as in the first token";
            break;
    }
    if (!expected) return true;
    return Fail(tokenLine_, tokenColumn_,
                "a token of " + std::to_string(width) + (width == 1 ? " hex digit; " : " hex digits; ") +
                    expected);
}

bool StrictPointerReader::Feed(std::string_view bytes) {
    // The error is sticky: once set, no further input is read.
    if (!error_.empty()) return false;
    for (size_t k = 0; k < bytes.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(bytes[k]);
        ++column_;
        const int value = HexDigitValue(static_cast<char>(c));
        const bool separator = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
                               c == '\f' || c == ',';

        // After a leading '0', an x turns it into a prefix. Any other byte means the zero was a
        // digit, and it is counted before this byte is handled.
        if (zeroPending_) {
            if (c == 'x' || c == 'X') {
                zeroPending_ = false;
                prefixOpen_ = true;
                prefix_ = c == 'x' ? "0x" : "0X";
                continue;
            }
            TakePendingZero();
        }

        if (value >= 0) {
            if (!inToken_) {
                BeginToken();
                // A token's leading '0' is held back because it may begin 0x.
                if (c == '0') {
                    zeroPending_ = true;
                    continue;
                }
            }
            prefixOpen_ = false;
            Digit(value);
            // The rest of a run of digits, without the checks above; whole
            // pointers at a time where four digits are at hand.
            while (k + 1 < bytes.size()) {
                // A fast path at a pointer boundary when four more bytes are present. The OR of
                // the four values is negative if any of them is not a digit.
                if (digits_ % 4 == 0 && k + 4 < bytes.size()) {
                    const int a = HexDigitValue(bytes[k + 1]), b = HexDigitValue(bytes[k + 2]),
                              c2 = HexDigitValue(bytes[k + 3]), d = HexDigitValue(bytes[k + 4]);
                    if ((a | b | c2 | d) >= 0) {
                        // These digits skip Digit, which is why this runs only at a boundary,
                        // where partial_ is already 0. The pointer's column is that of its first
                        // digit.
                        pointers_.push_back(
                            static_cast<uint16_t>((a << 12) | (b << 8) | (c2 << 4) | d));
                        pointerLine_ = line_;
                        pointerColumn_ = column_ + 1;
                        digits_ += 4;
                        k += 4;
                        column_ += 4;
                        continue;
                    }
                }
                const int next = HexDigitValue(bytes[k + 1]);
                // A non-digit ends the run, and the outer loop handles it next.
                if (next < 0) break;
                ++k;
                ++column_;
                Digit(next);
            }
            continue;
        }
        if (separator) {
            // A prefix followed directly by a separator, as in "0x " or "$,", fails at the token
            // start.
            if (prefixOpen_)
                return Fail(tokenLine_, tokenColumn_, "'" + prefix_ + "' has no hex digits after it");
            if (inToken_ && !EndToken()) return false;
            // Column resets to 0, so the next byte is column 1; '\r' is counted as a column.
            if (c == '\n') {
                ++line_;
                column_ = 0;
            }
            continue;
        }
        // '$' only opens a token. Inside a token, as in "12$34", it reaches the error below.
        if (c == '$' && !inToken_) {
            BeginToken();
            prefixOpen_ = true;
            prefix_ = "$";
            continue;
        }
        return Fail(line_, column_, ShownByte(c) + " is not a hex digit");
    }
    return true;
}

bool StrictPointerReader::Finish() {
    if (!error_.empty()) return false;
    // A final lone "0" counts as a digit.
    if (zeroPending_) TakePendingZero();
    if (prefixOpen_)
        return Fail(tokenLine_, tokenColumn_, "'" + prefix_ + "' has no hex digits after it");
    if (inToken_ && !EndToken()) return false;
    // For example, 6 digits leave 2; the message points at the first digit of that last pointer.
    if (digits_ % 4 != 0) {
        const uint64_t left = digits_ % 4;
        return Fail(pointerLine_, pointerColumn_,
                    std::to_string(digits_) + " hex digits do not make whole 4-digit pointers: " +
                        "the last pointer, from here, has " + std::to_string(left) +
                        (left == 1 ? " digit" : " digits"));
    }
    return true;
}

}  // namespace tc
