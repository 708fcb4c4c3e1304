#pragma once
// Pointer tables read out of a game file as plain numbers: for every entry
// its index, the file offset of its bytes, the pointer as read (up to 32
// bits) and its bank, when the table keeps one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rom/entry_layout.h"
#include "rom/game_file.h"

namespace tc {

constexpr uint32_t kMaxTableEntries = 1000000;

struct TableEntry {
    uint32_t index = 0;
    uint64_t offset = 0;   // of the entry's first byte (split tables: its low byte)
    uint32_t pointer = 0;  // as read
    int64_t bank = -1;     // after any bank added; -1: the table keeps none
    bool operator==(const TableEntry&) const = default;
};

// Where the table lies, its shape and how long it is.
struct TablePlace {
    // One run of entries of this layout at offset...
    uint64_t offset = 0;
    EntryLayout layout;
    // ...or split: the low bytes at lo, the high bytes at hi, perhaps one
    // bank byte each at bank (pointer = hi << 8 | lo).
    bool split = false;
    uint64_t lo = 0, hi = 0;
    std::optional<uint64_t> bankTable;

    // The length: exactly one of these.
    std::optional<uint32_t> count;
    std::optional<uint32_t> until;     // ends before the first entry with this pointer
    std::optional<uint64_t> tableEnd;  // ends before this offset (of the run, or of lo)

    // Bits 16-23 of a wide pointer are the entry's bank (a banked map
    // without a bank of its own).
    bool pointerCarriesBank = false;
    uint32_t bankAdd = 0;              // added to every bank
    // How messages name the table's place: "--table-at" or "--table-addr".
    std::string placeOption = "--table-at";
};

// A run of bytes in the game file.
struct ByteRun {
    uint64_t offset = 0;
    uint64_t bytes = 0;
    bool operator==(const ByteRun&) const = default;
};

// The bytes a table of `entries` entries takes in the file: one run, or one
// for each part of a split table; the entry that ends it under --until
// counts as the table's own.
std::vector<ByteRun> TableRuns(const TablePlace& place, size_t entries);

// False with error "<option>: <reason>" when the table does not lie inside
// the file, --until finds no end, or --table-end cuts an entry.
bool ReadTable(const GameFile& file, const TablePlace& place, std::vector<TableEntry>& entries,
               std::string& error);

}  // namespace tc
