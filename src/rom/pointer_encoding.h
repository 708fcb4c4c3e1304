#pragma once
// The way back from a file offset to what points at it: the bank and
// address at which an address map shows an offset (LocatePointer turned
// around), and the bytes a table's entry holds for them. Whatever comes
// out is read back by LocatePointer and ReadTable as that very offset.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rom/address_map.h"
#include "rom/table_reader.h"

namespace tc {

// A place as the console names it: a bank and a 16-bit address for a
// banked map, the bus address (bank 0) for gba and genesis.
struct MapAddress {
    uint32_t bank = 0;
    uint32_t pointer = 0;
    bool operator==(const MapAddress&) const = default;
};

// Where the map shows file offset `offset` (header included), or nothing
// when it shows it nowhere: inside the header, beyond the map's reach, or
// outside the window of the map's own bank. Of the mirrors the console
// offers, the one nearest `like` (what the entry held before) is taken:
// the same half of the SNES banks (00-7F or 80-FF) and, for HiROM, the
// same quarter when it shows the address; the same Game Boy Advance
// region; the same top byte of a Mega Drive pointer. Without `like`: SNES
// LoROM banks 00-7D, HiROM C0-FF, ExHiROM C0-FF and 40-7D, GBA 08-09.
std::optional<MapAddress> AddressOfOffset(const AddressMap& map, uint32_t header, uint64_t offset,
                                          std::optional<MapAddress> like = std::nullopt);

// One byte to put into the game file.
struct BytePatch {
    uint64_t offset = 0;
    uint8_t value = 0;
    bool operator==(const BytePatch&) const = default;
};

// How the table keeps its entries, as ReadTable reads them.
inline bool EntriesCarryBanks(const TablePlace& place) {
    return place.split ? place.bankTable.has_value()
                       : place.layout.bankAt.has_value() || place.pointerCarriesBank;
}

// The bytes that make `entry` of the table point at `to`: its pointer
// field (a split table: its low and high bytes) and, when the table keeps
// banks, its bank byte (a b8 field, the bank table, bits 16-23 of a wide
// pointer) less place.bankAdd. Bytes of a wide field above what `to` needs
// keep the value entry.pointer gives them (the top byte of a SNES long
// pointer kept in 32 bits). False with why, one line, when `to` does not
// fit: an address wider than the field, a bank below --bank-add or more
// than 0xFF above it.
bool EntryBytes(const TablePlace& place, const TableEntry& entry, const MapAddress& to,
                std::vector<BytePatch>& bytes, std::string& why);

}  // namespace tc
