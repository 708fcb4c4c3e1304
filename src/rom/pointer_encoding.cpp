/*
 * Works back from a file offset to the bank and address that point at it, and then to the bytes a
 * table entry must hold for them. Candidate does each map's arithmetic and picks a mirror near
 * `like`. AddressOfOffset removes the header and keeps a candidate only when LocatePointer maps it
 * back to the same offset. EntryBytes checks that the bank and address fit the entry's fields,
 * then lays them out as byte patches: across the lo, hi and bank tables of a split table, or
 * packed in the entry's byte order at its offset.
 */
#include "rom/pointer_encoding.h"

#include "text/numbers.h"

namespace tc {

namespace {

// Banks 7E and 7F never show the file: LoROM moves them to FE and FF, and HiRomShows refuses them.
bool SnesRam(uint32_t bank) { return bank == 0x7E || bank == 0x7F; }

// HiROM and ExHiROM show a whole bank at 40-7D and C0-FF, only its upper
// half at 00-3F and 80-BF.
bool HiRomShows(uint32_t bank, uint32_t address) {
    // Bit 6 of the bank picks a whole bank: 0x45 shows address 0x1234, but 0x05 shows only 0x8000
    // and above.
    return !SnesRam(bank) && ((bank & 0x40) != 0 || address >= 0x8000);
}

// The first of the banks, in order, that shows address.
std::optional<uint32_t> FirstShowing(std::initializer_list<uint32_t> banks, uint32_t address) {
    for (uint32_t bank : banks)
        if (HiRomShows(bank, address)) return bank;
    return std::nullopt;
}

std::optional<MapAddress> Candidate(const AddressMap& map, uint64_t rom,
                                    const std::optional<MapAddress>& like) {
    switch (map.kind) {
        case MapKind::LoRom: {
            // 32 KB per bank at 8000-FFFF, so 128 banks reach 0x400000; rom 0x12345 gives n 2 and
            // address 0xA345.
            if (rom >= 0x400000) return std::nullopt;
            const uint32_t n = static_cast<uint32_t>(rom >> 15);
            const uint32_t address = 0x8000 | static_cast<uint32_t>(rom & 0x7FFF);
            if (map.bank) return MapAddress{*map.bank, address};
            // Example: rom 0x3F0000 gives n 0x7E, which becomes bank 0xFE.
            const bool upper = (like && like->bank >= 0x80) || SnesRam(n);
            return MapAddress{upper ? n | 0x80 : n, address};
        }
        case MapKind::HiRom: {
            if (rom >= 0x400000) return std::nullopt;
            const uint32_t n = static_cast<uint32_t>(rom >> 16);
            const uint32_t address = static_cast<uint32_t>(rom & 0xFFFF);
            if (map.bank) return MapAddress{*map.bank, address};
            std::optional<uint32_t> bank;
            // The quarter of `like` is tried first (like 0x85: 0x80|n, then 0xC0|n), then C0-FF
            // and 40-7D without it.
            if (like) bank = FirstShowing({(like->bank & 0xC0) | n, (like->bank & 0x80) | 0x40 | n}, address);
            if (!bank) bank = FirstShowing({0xC0 | n, 0x40 | n}, address);
            if (!bank) return std::nullopt;
            return MapAddress{*bank, address};
        }
        case MapKind::ExHiRom: {
            if (rom >= 0x800000) return std::nullopt;
            const bool low = rom >= 0x400000;  // the second 4 MB: banks 40-7D and 00-3F
            const uint32_t n = static_cast<uint32_t>((rom & 0x3FFFFF) >> 16);
            const uint32_t address = static_cast<uint32_t>(rom & 0xFFFF);
            if (map.bank) return MapAddress{*map.bank, address};
            const uint32_t whole = (low ? 0x40 : 0xC0) | n, half = (low ? 0x00 : 0x80) | n;
            // A `like` bank in 00-3F or 80-BF asks for the half-bank mirror first.
            const bool likesHalf = like && (like->bank & 0x40) == 0;
            const std::optional<uint32_t> bank =
                likesHalf ? FirstShowing({half, whole}, address) : FirstShowing({whole, half}, address);
            if (!bank) return std::nullopt;
            return MapAddress{*bank, address};
        }
        case MapKind::GameBoy: {
            // The first 16 KB sit at 0000-3FFF; each later 16 KB at 4000-7FFF, so rom 0x9000 gives
            // bank 2 and address 0x5000.
            if (rom < 0x4000) return MapAddress{map.bank.value_or(0), static_cast<uint32_t>(rom)};
            const uint64_t n = rom >> 14;
            if (n > 0xFFFFFFFF) return std::nullopt;
            return MapAddress{map.bank.value_or(static_cast<uint32_t>(n)),
                              0x4000 | static_cast<uint32_t>(rom & 0x3FFF)};
        }
        case MapKind::Nes: {
            // A window size of zero would divide by zero below.
            if (map.size == 0) return std::nullopt;
            const uint64_t n = rom / map.size;
            if (n > 0xFFFFFFFF) return std::nullopt;
            return MapAddress{map.bank.value_or(static_cast<uint32_t>(n)),
                              map.window + static_cast<uint32_t>(rom % map.size)};
        }
        case MapKind::Gba: {
            if (rom >= 0x2000000) return std::nullopt;
            uint32_t region = 0x08;
            if (like) {
                // The low bit is cleared so that 09, 0B and 0D count as the same region as 08, 0A
                // and 0C.
                const uint32_t r = (like->pointer >> 24) & 0xFE;
                if (r >= 0x08 && r <= 0x0C) region = r;
            }
            return MapAddress{0, region << 24 | static_cast<uint32_t>(rom)};
        }
        case MapKind::Genesis: {
            if (rom > 0x3FFFFF) return std::nullopt;
            // Without `like`, the top byte is zero.
            const uint32_t top = like ? like->pointer & 0xFF000000 : 0;
            return MapAddress{0, top | static_cast<uint32_t>(rom)};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<MapAddress> AddressOfOffset(const AddressMap& map, uint32_t header, uint64_t offset,
                                          std::optional<MapAddress> like) {
    // An offset inside the header has no address.
    if (offset < header) return std::nullopt;
    const std::optional<MapAddress> found = Candidate(map, offset - header, like);
    // A fixed bank that does not hold the offset, a bank past 32 bits: the
    // forward map is the judge.
    if (!found || LocatePointer(map, header, found->bank, found->pointer) != offset)
        return std::nullopt;
    return found;
}

bool EntryBytes(const TablePlace& place, const TableEntry& entry, const MapAddress& to,
                std::vector<BytePatch>& bytes, std::string& why) {
    const bool banks = EntriesCarryBanks(place);
    uint32_t bankByte = 0;
    if (banks) {
        // The lower bound is checked first, so the subtraction cannot wrap.
        if (to.bank < place.bankAdd || to.bank - place.bankAdd > 0xFF) {
            why = "entry " + std::to_string(entry.index) + ": bank " + HexForPeople(to.bank) +
                  " does not fit a bank byte" +
                  (place.bankAdd ? " with --bank-add " + HexForPeople(place.bankAdd) : "");
            return false;
        }
        bankByte = to.bank - place.bankAdd;
    }
    // A split table keeps two bytes of pointer, one in its lo table and one in its hi table.
    const uint32_t width = place.split ? 2 : place.layout.pointerBytes;
    const uint64_t limit = uint64_t{1} << (8 * width);
    uint64_t field = to.pointer;
    if (!place.split && place.pointerCarriesBank) {
        // The bank goes into bits 16-23 and the old top byte stays: entry pointer 0x12000000, bank
        // 0xC3, address 0x8000 gives 0x12C38000.
        if (to.pointer > 0xFFFF) field = limit;  // refused below
        else field = (entry.pointer & 0xFF000000u) | bankByte << 16 | to.pointer;
    }
    if (field >= limit) {
        why = "entry " + std::to_string(entry.index) + ": the address " + HexForPeople(to.pointer) +
              " does not fit its " + std::to_string(8 * width) + "-bit pointer";
        return false;
    }

    // Only cleared once every check has passed, so on false the bytes stay as they were.
    bytes.clear();
    if (place.split) {
        bytes.push_back({place.lo + entry.index, static_cast<uint8_t>(field)});
        bytes.push_back({place.hi + entry.index, static_cast<uint8_t>(field >> 8)});
        if (place.bankTable)
            bytes.push_back({*place.bankTable + entry.index, static_cast<uint8_t>(bankByte)});
        return true;
    }
    const EntryLayout& l = place.layout;
    for (uint32_t i = 0; i < width; ++i) {
        // Big-endian writes the high byte first: with width 2, i 0 takes shift 8.
        const uint32_t shift = 8 * (l.bigEndian ? width - 1 - i : i);
        bytes.push_back({entry.offset + l.pointerAt + i, static_cast<uint8_t>(field >> shift)});
    }
    if (l.bankAt) bytes.push_back({entry.offset + *l.bankAt, static_cast<uint8_t>(bankByte)});
    return true;
}

}  // namespace tc
