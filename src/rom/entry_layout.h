#pragma once
// The shape of one entry of a pointer table, as a music driver keeps it:
// a pointer field of 2, 3 or 4 bytes in either order, perhaps a bank byte,
// and bytes to step over. Written as comma-separated fields, "p16le,x12"
// or "b8,p16le". And how an entry's bytes are read: its pointer, the bank
// a wide pointer carries, the pointer of a split table; the table reader,
// the plan, the picture and the scan all read entries here.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tc {

// Where an entry keeps its pointer, and the pointer read from its bytes.
struct PointerField {
    uint32_t at = 0;     // from the entry's first byte
    uint32_t bytes = 2;  // 2, 3 or 4
    bool big = true;
    uint32_t Read(const uint8_t* entry) const {
        const uint8_t* p = entry + at;
        if (bytes == 2) return big ? (uint32_t{p[0]} << 8 | p[1]) : (uint32_t{p[1]} << 8 | p[0]);
        uint32_t v = 0;
        if (big) {
            for (uint32_t i = 0; i < bytes; ++i) v = v << 8 | p[i];
        } else {
            for (uint32_t i = bytes; i-- > 0;) v = v << 8 | p[i];
        }
        return v;
    }
};

struct EntryLayout {
    uint32_t size = 2;          // bytes from one entry to the next
    uint32_t pointerAt = 0;     // where the pointer field starts in the entry
    uint32_t pointerBytes = 2;  // 2, 3 or 4
    bool bigEndian = true;
    std::optional<uint32_t> bankAt;  // the b8 field
    std::string text;                // as given

    bool WidePointer() const { return pointerBytes > 2; }
    PointerField Pointer() const { return {pointerAt, pointerBytes, bigEndian}; }
    bool operator==(const EntryLayout&) const = default;
};

// False with why (one line, without the option's name).
bool ParseEntryLayout(std::string_view text, EntryLayout& layout, std::string& why);

// The field names, for help and completions ("xN" stands for the step).
std::span<const std::string_view> EntryFieldNames();

// The pointer of the entry whose bytes start at entry (at least
// layout.size bytes).
inline uint32_t PointerOf(const EntryLayout& layout, const uint8_t* entry) {
    return layout.Pointer().Read(entry);
}

// A split table keeps each pointer's low and high bytes apart.
inline uint32_t SplitPointer(uint8_t high, uint8_t low) { return uint32_t{high} << 8 | low; }

// A wide pointer under a map of banks carries its bank in bits 16-23 and
// its address in the bank in the low 16 bits, as a SNES long pointer does.
inline uint32_t BankOfPointer(uint32_t pointer) { return pointer >> 16 & 0xFF; }
inline uint32_t AddressInBank(uint32_t pointer) { return pointer & 0xFFFF; }

}  // namespace tc
