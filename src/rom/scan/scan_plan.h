#pragma once
// What one scan tries: the maps (those the request names, or those the
// file's header fits, or every one its size allows), the layouts read
// under each (a pass: one layout under one map, with the way its pointers
// are decoded; passes that differ only in the record's stride are walked
// together, as a group), and the stretches of the file each pass walks.
// Everything a pass needs to look up a pointer quickly (page maps of each
// bank, bus blocks) is made here, once, before any thread walks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rom/address_map.h"
#include "rom/entry_layout.h"
#include "rom/game_file.h"
#include "rom/scan/page_map.h"
#include "rom/scan/table_scan.h"

namespace tc::scan {

// A run is cut where a target lies this far or farther from the one
// before: a table's targets lie in one region.
constexpr uint64_t kGap16 = 0x8000;
// A split table's high bytes: neighbours differ by at most this.
constexpr uint32_t kHighStep = 0x20;
constexpr uint64_t kGapBanked = 0x40000;
constexpr uint64_t kGapWide = 0x100000;

// One map as scanned.
struct MapPlan {
    std::optional<AddressMap> map;    // none: plain offsets
    // The windows read in one pass (nes: each slice a bank size allows),
    // without a bank.
    std::vector<AddressMap> windows;
    uint32_t header = 0;
    bool headerGiven = false;
    std::optional<uint32_t> bank;     // the request's own bank
    int64_t shift = 0;                // plain offsets: base less strip
    uint32_t base = 0, strip = 0;     // plain offsets: as the request gave them
    double prior = 0;                 // bits: the guess that the file is read so
    uint32_t bankAdd = 0;             // added to every entry's bank
    std::string name;
    uint64_t bankSpan = 0x10000;      // the bytes one bank holds
    struct Segment {
        uint64_t begin, end;
        uint32_t bank;
        PageMap pages;
        // An earlier map reads this stretch just as this one does.
        const MapPlan* sameAs = nullptr;
    };
    // Entries without a bank of their own are read in the bank the table
    // lies in: the file's stretches, one a bank.
    std::vector<Segment> segments;
    // Entries that bring their bank: one page map a bank value, and their
    // windows together, for a look that stays in the cache.
    std::vector<PageMap> entryBanks;
    std::vector<uint8_t> entryMapped;
    // Bus addresses: how many 64 KB blocks from the start of each top
    // byte's addresses land inside the file.
    std::vector<uint16_t> busBlocks;
};

// How a pass finds where an entry's pointer lands: as a plain offset, in
// the bank the table lies in (or the map's own), in the bank the entry
// brings, or as a bus address.
enum class Decode { Plain, FixedBank, EntryBank, Bus };

// One layout under one map.
struct Pass {
    const MapPlan* plan = nullptr;
    EntryLayout layout;
    bool split = false;
    Decode decode = Decode::Plain;
    uint64_t gapLimit = kGap16;
    uint32_t allOnes = 0xFFFF;  // the terminator of the pointer's width, besides 0
    uint64_t space = 0x10000;   // where targets can land: a bank's window, or the file
    uint16_t group = 0;         // the passes walked together
    bool record = false;        // a record stride: xN after the pointer
    // Bits that chance alone finds among the places this pass reads, and
    // for its being one guess among the layouts and maps tried.
    double lookElsewhere = 0;
    // What a step of a run shows by itself: that its targets lie within
    // the gap (split tables: high bytes within kHighStep).
    double stepBits = 0;
};

// Passes under one map that read the same pointer the same way and differ
// only in the step from one entry to the next: a look at each place of the
// file serves all of them.
struct PassGroup {
    std::vector<uint16_t> passes;
};

// Where the bytes of count entries of pass p from offset end (a split
// table's high bytes follow its low bytes).
inline uint64_t EndOf(const Pass& p, uint64_t offset, uint32_t count) {
    return offset + uint64_t{count} * (p.split ? 2 : p.layout.size);
}

// A stretch of the file a pass walks, in one segment of its map.
struct Stretch {
    uint32_t segment;
    uint64_t begin, end;
};

// The maps and the passes of a scan, in the order they are tried: where
// two read the same bytes alike, the first stays.
struct ScanPlan {
    std::vector<std::unique_ptr<MapPlan>> maps;
    std::vector<Pass> passes;
    std::vector<PassGroup> groups;
};

ScanPlan PlanScan(const GameFile& file, const ScanRequest& request);

// The stretches of a file of size bytes that pass p walks: not those an
// earlier map reads the same way in the same layout.
std::vector<Stretch> StretchesOf(const Pass& p, const std::vector<Pass>& passes, uint64_t size);

// The bytes a pass walks, for the progress line.
uint64_t PassBytes(const Pass& p, const std::vector<Pass>& passes, uint64_t size);

}  // namespace tc::scan
