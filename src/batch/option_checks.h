#pragma once
// The options taken together: what a run reads and how, and the
// combinations that make no sense, refused before anything is opened.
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
};

// Works out the reading from options whose values are each well formed.
// False with a usage message.
bool DescribeTable(const BatchOptions& options, TableReading& reading, std::string& message);

// The checks of the whole command line, after every option is read;
// operands are the arguments that are not options. May complete options
// (the operand becomes the pointers file, prefixes leave hex texts). False
// with a usage message.
bool CheckOptions(BatchOptions& options, const std::vector<std::string>& operands,
                  std::string& message);

}  // namespace tc
