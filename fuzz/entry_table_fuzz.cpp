// Entry layouts and the table decoder together, from random bytes: a
// layout text parsed, a table of it read out of a game file by every
// length rule, its entries put through a map. Never a crash, never a read
// outside the file, and every entry is the bytes it claims to be.
//
// Input: 12 bytes of numbers (offsets, count and shape bits), then two
// texts ended by NUL (entry layout, map name), then the game file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "rom/address_map.h"
#include "rom/entry_layout.h"
#include "rom/game_file.h"
#include "rom/table_reader.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::string_view TakeText(std::string_view& rest) {
    const size_t nul = rest.find('\0');
    const std::string_view text = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return text;
}

// The pointer of an entry worked out again, byte by byte, from the text
// of its layout: the field the parser found must be where the text says.
bool PointerFieldAgrees(std::string_view text, const tc::EntryLayout& l) {
    uint32_t at = 0;
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        const std::string_view field = text.substr(from, comma - from);
        if (field[0] == 'p') {
            return at == l.pointerAt && (field[1] - '0') * 10 + (field[2] - '0') == 8 * int(l.pointerBytes) &&
                   (field.substr(3) == "be") == l.bigEndian;
        }
        at += field == "b8" ? 1 : static_cast<uint32_t>(std::stoul(std::string(field.substr(1))));
        if (comma == std::string_view::npos) return false;
        from = comma + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t numbers[12] = {};
    std::memcpy(numbers, data, size < 12 ? size : 12);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    rest = size < 12 ? std::string_view() : rest.substr(12);
    const std::string_view layoutText = TakeText(rest);
    const std::string_view mapText = TakeText(rest);
    const tc::GameFile file = tc::GameFile::FromBytes(rest);

    tc::TablePlace place;
    std::string error;
    if (tc::ParseEntryLayout(layoutText, place.layout, error)) {
        const tc::EntryLayout& l = place.layout;
        Check(l.pointerBytes >= 2 && l.pointerBytes <= 4);
        Check(l.pointerAt + l.pointerBytes <= l.size);
        Check(!l.bankAt || *l.bankAt < l.size);
        Check(PointerFieldAgrees(layoutText, l));
    } else {
        Check(!error.empty() && error.find('\n') == std::string::npos && error.size() < 400);
        place.layout = tc::EntryLayout{};
    }

    uint32_t first = Le32(numbers), second = Le32(numbers + 4);
    if (!(numbers[11] & 0x80)) {
        first %= static_cast<uint32_t>(rest.size() + 8);
        second %= static_cast<uint32_t>(rest.size() + 8);
    }
    const uint32_t count = 1 + numbers[8] % 32;
    place.split = numbers[10] & 1;
    place.offset = first;
    place.lo = first;
    place.hi = second;
    if (numbers[10] & 2) place.bankTable = second ^ 3;
    const uint64_t stride = place.split ? 1 : place.layout.size;
    switch (numbers[11] & 3) {
        case 0: place.count = count; break;
        case 1: place.until = Le32(numbers + 8) & (numbers[11] & 4 ? 0xFF : 0xFFFF); break;
        default: place.tableEnd = uint64_t{first} + count * stride + (numbers[11] >> 3 & 1); break;
    }
    place.pointerCarriesBank = numbers[11] & 0x20;
    place.bankAdd = numbers[9];

    std::vector<tc::TableEntry> entries;
    if (!tc::ReadTable(file, place, entries, error)) {
        Check(!error.empty() && error.substr(0, 2) == "--" && error.find('\n') == std::string::npos);
        return 0;
    }
    Check(!entries.empty() && entries.size() <= tc::kMaxTableEntries);
    if (place.count) Check(entries.size() == *place.count);
    if (place.tableEnd) Check(entries.size() * stride == *place.tableEnd - first);
    for (size_t k = 0; k < entries.size(); ++k) {
        const tc::TableEntry& e = entries[k];
        Check(e.index == k && e.offset == first + k * stride);
        if (place.split) {
            Check(e.pointer == (uint32_t{file.Bytes(second + k, 1)[0]} << 8 | file.Bytes(first + k, 1)[0]));
            if (place.bankTable) Check(e.bank == file.Bytes(*place.bankTable + k, 1)[0] + place.bankAdd);
        } else {
            const auto bytes = file.Bytes(e.offset, place.layout.size);
            Check(bytes.size() == place.layout.size);
            // Each pointer byte where the layout puts it, in its order.
            uint64_t want = 0;
            for (uint32_t i = 0; i < place.layout.pointerBytes; ++i) {
                const uint32_t byte = bytes[place.layout.pointerAt + i];
                want |= uint64_t{byte} << (8 * (place.layout.bigEndian ? place.layout.pointerBytes - 1 - i : i));
            }
            Check(e.pointer == want);
            if (place.layout.bankAt) Check(e.bank == bytes[*place.layout.bankAt] + place.bankAdd);
        }
        if (place.until) Check(e.pointer != *place.until);
    }
    // --until stops at its pointer, which lies just after the last entry.
    if (place.until && !place.split) {
        const auto next = file.Bytes(first + entries.size() * stride, place.layout.size);
        Check(next.size() == place.layout.size && tc::PointerOf(place.layout, next.data()) == *place.until);
    }

    tc::AddressMap map;
    if (tc::ParseAddressMap(mapText, map, error)) {
        const uint32_t header = numbers[10] & 4 ? 512 : 0;
        for (const tc::TableEntry& e : entries) {
            const uint32_t bank = e.bank >= 0 ? static_cast<uint32_t>(e.bank) : 0;
            const auto offset = tc::LocatePointer(map, header, bank, map.Banked() ? e.pointer & 0xFFFF : e.pointer);
            if (offset) Check(*offset >= header);
        }
    }
    return 0;
}
