#pragma once
// The shape of one entry of a pointer table, as a music driver keeps it:
// a pointer field of 2, 3 or 4 bytes in either order, perhaps a bank byte,
// and bytes to step over. Written as comma-separated fields, "p16le,x12"
// or "b8,p16le".
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tc {

struct EntryLayout {
    uint32_t size = 2;          // bytes from one entry to the next
    uint32_t pointerAt = 0;     // where the pointer field starts in the entry
    uint32_t pointerBytes = 2;  // 2, 3 or 4
    bool bigEndian = true;
    std::optional<uint32_t> bankAt;  // the b8 field
    std::string text;                // as given

    bool WidePointer() const { return pointerBytes > 2; }
    bool operator==(const EntryLayout&) const = default;
};

// False with why (one line, without the option's name).
bool ParseEntryLayout(std::string_view text, EntryLayout& layout, std::string& why);

// The field names, for help and completions ("xN" stands for the step).
std::span<const std::string_view> EntryFieldNames();

// The pointer of the entry whose bytes start at entry (at least
// layout.size bytes).
inline uint32_t PointerOf(const EntryLayout& layout, const uint8_t* entry) {
    const uint8_t* p = entry + layout.pointerAt;
    uint32_t v = 0;
    if (layout.bigEndian) {
        for (uint32_t i = 0; i < layout.pointerBytes; ++i) v = v << 8 | p[i];
    } else {
        for (uint32_t i = layout.pointerBytes; i-- > 0;) v = v << 8 | p[i];
    }
    return v;
}

}  // namespace tc
