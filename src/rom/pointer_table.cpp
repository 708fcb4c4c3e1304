/*
 * Reads pointer tables out of a game file and turns them into hex text, four uppercase digits per
 * two-byte pointer, and parses the --count option that sizes them. ReadPointerTable copies count *
 * 2 consecutive bytes in file order, while ReadSplitPointerTable pairs a high-byte table with a
 * low-byte table of count bytes each. Both first check their ranges through OutsideFile, which
 * fills error with a message led by the option's name. text is cleared only after those checks
 * pass, so it is left as it was on failure.
 */
#include "rom/pointer_table.h"

#include <cstdio>

#include "text/hex_value.h"
#include "text/shown_value.h"

namespace tc {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

std::string FileSize(const GameFile& file) {
    return "size " + UpperHex(file.Size()) + " hex, " + std::to_string(file.Size()) + " bytes";
}

// The message for a table of `bytes` bytes at offset that is not inside.
bool OutsideFile(const GameFile& file, const char* option, uint32_t offset, uint64_t bytes,
                 std::string& error) {
    // Returns true when the table lies wholly inside the file; only otherwise is error written.
    if (file.Contains(offset, bytes)) return true;
    error = option;
    // An offset at or past the end gets one message; a start inside with an end past it gets the
    // other, which names the last byte, offset + bytes - 1.
    if (offset >= file.Size())
        error += ": offset " + UpperHex(offset) + " is not inside the game file (" + FileSize(file) +
                 ")";
    else
        error += ": " + std::to_string(bytes) + " bytes from " + UpperHex(offset) + " run to " +
                 UpperHex(offset + bytes - 1) + ", past the end of the game file (" + FileSize(file) +
                 ")";
    return false;
}

void AppendByte(std::string& text, uint8_t byte) {
    // High nibble first, so byte 0x3C appends "3C".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
}

}  // namespace

bool ParseTableCount(std::string_view text, uint32_t& count, std::string& error) {
    uint64_t value = 0;
    // Empty text fails; a non-digit anywhere fails, though the loop still runs to the end.
    bool ok = !text.empty();
    for (char c : text) {
        if (c < '0' || c > '9') ok = false;
        else if (value <= kMaxTableCount) value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!ok || value < 1 || value > kMaxTableCount) {
        error = "--count: '" + Shown(text) + "' is not a whole number from 1 to " +
                std::to_string(kMaxTableCount);
        return false;
    }
    count = static_cast<uint32_t>(value);
    return true;
}

bool ReadPointerTable(const GameFile& file, uint32_t offset, uint32_t count, std::string& text,
                      std::string& error) {
    // Multiplying in 64 bits keeps count * 2 from wrapping.
    const uint64_t bytes = uint64_t{count} * 2;
    if (!OutsideFile(file, "--table-at", offset, bytes, error)) return false;
    text.clear();
    // Each byte becomes two characters.
    text.reserve(bytes * 2);
    for (uint8_t byte : file.Bytes(offset, bytes)) AppendByte(text, byte);
    return true;
}

bool ReadSplitPointerTable(const GameFile& file, uint32_t lo, uint32_t hi, uint32_t count,
                           std::string& text, std::string& error) {
    if (!OutsideFile(file, "--lo-table", lo, count, error)) return false;
    if (!OutsideFile(file, "--hi-table", hi, count, error)) return false;
    const auto low = file.Bytes(lo, count), high = file.Bytes(hi, count);
    text.clear();
    text.reserve(uint64_t{count} * 4);
    // Both spans hold count bytes, and pointer k is written high then low.
    for (size_t k = 0; k < low.size(); ++k) {
        AppendByte(text, high[k]);
        AppendByte(text, low[k]);
    }
    return true;
}

}  // namespace tc
