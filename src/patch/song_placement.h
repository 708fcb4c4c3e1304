#pragma once
// Putting songs back: for each replaced entry of a table, where its new
// bytes go (in place, in free space, or in the room an expansion makes),
// the entry pointed at them, and the console's checksums made right
// again. Pure: bytes in, bytes out; nothing is read or written.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "patch/console_header.h"
#include "rom/address_map.h"
#include "rom/pointer_encoding.h"
#include "rom/table_reader.h"

namespace tc {

// One entry's song as the command reads it.
struct SongSpan {
    uint32_t entry = 0;
    std::optional<uint64_t> start;  // file offset; none when the pointer has none
    std::optional<uint64_t> end;    // inclusive; none when open or backwards
};

// How pointers become file offsets: through a map, or by the plain sum.
struct PointerForm {
    std::optional<AddressMap> map;
    uint32_t header = 0;          // with a map: the bytes before its data
    int64_t base = 0, strip = 0;  // without: offset = pointer - strip + base
};

struct SongReplacement {
    uint32_t entry = 0;
    std::vector<uint8_t> bytes;
};

struct PlacementRules {
    std::optional<uint8_t> fill;       // none: DefaultFill
    std::vector<ByteRun> freeRanges;   // when any: the only free space
    uint64_t align = 1;
    std::optional<uint64_t> expandTo;  // the console's size, when nothing else fits
    bool keepChecksum = false;
};

struct PlacementInput {
    std::span<const uint8_t> file;
    TablePlace place;
    std::vector<TableEntry> entries;  // as ReadTable reads them
    std::vector<SongSpan> songs;      // any order; entries without one have no song
    PointerForm form;
    PlacementRules rules;
    std::vector<SongReplacement> replacements;
};

// Expansion: some of the song lies in the room a grown file made.
enum class SongWhere { InPlace, FreeSpace, Expansion };
// "in place", "free space", "expansion".
std::string_view SongWhereName(SongWhere where);

struct PlacedSong {
    uint32_t entry = 0;
    uint32_t oldPointer = 0, newPointer = 0;  // the pointer field as read
    int64_t oldBank = -1, newBank = -1;       // -1: the table keeps none
    std::optional<uint64_t> oldStart;
    uint64_t newStart = 0;
    uint64_t bytes = 0;
    SongWhere where = SongWhere::InPlace;
};

enum class PlacementOutcome {
    Placed,
    NothingFits,  // a song fits nowhere its entry can point
    Refused,      // the request itself is wrong: an empty song, one larger
                  // than its pointer reaches, an entry not in the table...
};

struct PlacementResult {
    PlacementOutcome outcome = PlacementOutcome::Placed;
    std::string why;  // NothingFits, Refused: one line
    // Placed:
    std::vector<uint8_t> bytes;     // the new file
    std::vector<ByteRun> written;   // every byte written, joined
    std::vector<PlacedSong> songs;  // in the order of the replacements
    std::vector<ChecksumField> before, after;
    std::vector<std::string> warnings;  // a checksum that was wrong before
    uint8_t fill = 0xFF;
    bool expanded = false;
    std::vector<ByteRun> sourceHints;  // the old songs, for MakeBps
};

// In entry order of the replacements: a song goes in place when it fits
// in its old start..end and no other entry's song shares those bytes (the
// rest is filled); else at the first free run its entry can point into
// (see FindFreeSpace); else, with expandTo, the file grows once and the
// song goes into the new room. Bytes of the table, of the console's header
// and of every song that stays are never free.
PlacementResult PlaceSongs(const PlacementInput& input);

// Where entry `entry` can point, as file offsets: windows a song lies
// wholly inside, in a file of fileSize bytes. A 16-bit pointer in a fixed
// bank: that bank's window (and, on the Game Boy, bank 0); an entry with a
// bank: every bank the map reaches and the bank byte holds, each apart;
// a bus address (gba, genesis): all the map reaches, in one piece.
std::vector<ByteRun> EntryReach(const PointerForm& form, const TablePlace& place,
                                const TableEntry& entry, uint64_t fileSize);

// The most bytes one song can have under this form, whatever the file.
uint64_t LargestReach(const PointerForm& form, const TablePlace& place);

// The place a pointer form shows file offset `offset` at (with a map, see
// AddressOfOffset), or nothing.
std::optional<MapAddress> FormAddress(const PointerForm& form, const TablePlace& place,
                                      uint64_t offset, std::optional<MapAddress> like);

}  // namespace tc
