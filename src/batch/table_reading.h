#pragma once
// The table a command line describes, worked out once from its decoded
// options: how an entry reads, how its pointers become file offsets (a
// round's arithmetic or a map function), where the banks come from, what
// the report shows as the byte order, and which columns the outputs have;
// for --scan, the layouts and the map it tries. The run, the plan and the
// scan read this one description; the commands the scan prints are held
// to the same rule.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "rom/address_map.h"
#include "rom/entry_layout.h"

namespace tc {

// How the pointers of a run become file offsets.
enum class Arithmetic {
    Round,    // 16-bit pointers, strip and base as a round takes them
    Located,  // any pointer, through a map function or plain integers
};

struct TableReading {
    EntryLayout layout;               // the entry; the default is p16be, swapped by --endian-opt
    bool layoutGiven = false;         // --entry
    std::optional<AddressMap> map;
    Arithmetic arithmetic = Arithmetic::Round;
    bool pointerCarriesBank = false;  // a wide pointer's bits 16-23 are its bank
    bool hasBanks = false;            // every entry has a bank
    bool wideColumns = false;         // the outputs show entry, bank, pointer, bytes
    // The report's "Endian opt": as given, or what the layout or the table
    // says (a map answers 1 unless told; a split table is read as it
    // stands); and whether 16-bit pointers are byte-swapped on the way.
    int16_t endianAnswer = 0;
    bool swap16 = false;
    // --scan: the layouts --entry names, in order (none: the scan's own).
    std::vector<EntryLayout> scanLayouts;
};

// Works out the reading of a run from options whose values are each well
// formed or say why not. False with a usage message.
bool DescribeTable(const BatchOptions& options, TableReading& reading, std::string& message);

// The arithmetic that reads pointers of this layout under map: a round's
// for 16-bit pointers in one bank (or without a map), else a map function
// or plain integers.
Arithmetic ArithmeticOf(const EntryLayout& layout, const std::optional<AddressMap>& map);

}  // namespace tc
