/*
 * Parses a comma-separated entry layout into an EntryLayout one field at a time, placing each
 * field at the running byte count, so the order of the fields sets their offsets. The result is
 * built in a local and copied to layout only on success, so a failed parse leaves layout as it was
 * and explains itself in why.
 */
#include "rom/entry_layout.h"

#include "text/shown_value.h"

namespace tc {

namespace {

constexpr std::string_view kFieldNames[] = {"p16le", "p16be", "p24le", "p24be",
                                            "p32le", "p32be", "b8",    "xN"};

}  // namespace

std::span<const std::string_view> EntryFieldNames() { return kFieldNames; }

bool ParseEntryLayout(std::string_view text, EntryLayout& layout, std::string& why) {
    const std::string shown = Quoted(text);
    EntryLayout parsed;
    parsed.text = std::string(text);
    parsed.size = 0;
    bool pointer = false;
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        // With no comma left, npos - from reaches past the end, so the last field takes the rest;
        // an empty field, as a trailing comma leaves, falls through to the not-a-field error.
        const std::string_view field = text.substr(from, comma - from);
        const std::string fieldShown = Quoted(field);
        if (field.size() == 5 && field[0] == 'p' &&
            (field.substr(1, 2) == "16" || field.substr(1, 2) == "24" ||
             field.substr(1, 2) == "32") &&
            (field.substr(3) == "le" || field.substr(3) == "be")) {
            if (pointer) {
                why = shown + " has two pointer fields; an entry has one";
                return false;
            }
            pointer = true;
            parsed.pointerAt = parsed.size;
            // The width in bits over 8: p24le gives 3 bytes.
            parsed.pointerBytes = static_cast<uint32_t>((field[1] - '0') * 10 + (field[2] - '0')) / 8;
            parsed.bigEndian = field.substr(3) == "be";
            parsed.size += parsed.pointerBytes;
        } else if (field == "b8") {
            // Tested as an optional, so a b8 at offset 0 still counts as present.
            if (parsed.bankAt) {
                why = shown + " has two bank fields; an entry has at most one";
                return false;
            }
            // In "b8,p16le" the bank sits at 0, the pointer at 1, and the entry is 3 bytes.
            parsed.bankAt = parsed.size;
            parsed.size += 1;
        } else if (field.size() >= 2 && field[0] == 'x') {
            uint32_t n = 0;
            // At most three digits; x0 and a leading zero, as in x05, are refused below.
            bool digits = field.size() <= 4;
            for (char c : field.substr(1)) {
                if (c < '0' || c > '9') digits = false;
                else n = n * 10 + static_cast<uint32_t>(c - '0');
            }
            if (!digits || n < 1 || n > 255 || (field.size() > 2 && field[1] == '0')) {
                why = fieldShown + " in " + shown +
                      " is not a step over 1 to 255 bytes (x1 to x255, in decimal)";
                return false;
            }
            // The step only widens the entry: "p16le,x12" makes entries of 14 bytes.
            parsed.size += n;
        } else {
            why = fieldShown + " in " + shown +
                  " is not a field (p16le, p16be, p24le, p24be, p32le, p32be, b8 or xN)";
            return false;
        }
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    if (!pointer) {
        why = shown + " has no pointer field (p16le, p16be, p24le, p24be, p32le or p32be)";
        return false;
    }
    layout = parsed;
    return true;
}

}  // namespace tc
