#pragma once
// Looking for pointer tables in a game file. For every entry layout and
// address map tried (record strides among them), each run of entries whose
// pointers all land inside the file (and inside the map's window) is cut
// where the data or the code that reads it says a table begins or ends;
// each piece is a candidate. A score from 0 to 100 says how much it looks
// like a song table, with the reasons: the code that reads it, a song
// header before it, where its last song ends. Pure: bytes in, candidates
// out; threads only inside.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rom/address_map.h"
#include "rom/entry_layout.h"
#include "rom/game_file.h"

namespace tc {

// Counters a scan keeps up to date while it runs, for a progress line;
// read from any thread.
struct ScanProgress {
    std::atomic<uint32_t> passes{0}, passesDone{0};  // a pass: one layout under one map
    std::atomic<uint64_t> bytesTotal{0}, bytesDone{0};
    std::atomic<uint64_t> found{0};                  // candidates before merging
};

struct ScanRequest {
    std::vector<EntryLayout> layouts;  // empty: the default layouts and split tables
    std::optional<AddressMap> map;     // none: the maps the file's header names, or all
    std::optional<uint32_t> header;    // in place of each map's own detection
    // Plain offsets counted from somewhere else (a sound bank's offsets,
    // a sound CPU's addresses): a pointer less strip plus base is the
    // file offset. Given, only plain offsets are tried.
    std::optional<uint32_t> base, strip;
    // Added to each entry's bank; given, only entries with banks are tried.
    std::optional<uint32_t> bankAdd;
    uint32_t minCount = 4;
    uint32_t keep = 20;                // the best this many, after merging
    unsigned threads = 0;              // 0: one a core
    ScanProgress* progress = nullptr;
};

struct TableCandidate {
    int score = 0;                  // 0 to 100
    double rank = 0;                // the score before rounding and clamping
    uint64_t offset = 0;            // of the first entry (split: of its low byte)
    bool split = false;             // low bytes at offset, high bytes at hiOffset
    uint64_t hiOffset = 0;
    EntryLayout layout;             // unless split
    std::optional<AddressMap> map;  // none: plain offsets; with a bank unless entries bring theirs
    uint32_t header = 0;            // the map's
    bool headerGiven = false;       // the header came from the request
    uint32_t base = 0, strip = 0;   // plain offsets: as --base and --strip take them
    std::optional<uint32_t> bankAdd;
    uint32_t count = 0;             // entries
    std::optional<uint32_t> until;  // the terminator just after the table
    std::vector<uint64_t> starts;   // every entry's file offset
    // Where the last entry's song ends, as --end takes it, when something
    // says so (the reasons say what); none: unknown.
    std::optional<uint64_t> end;
    std::vector<std::string> reasons;

    // The tracks the command reads: every entry with an end for the last,
    // else one fewer, the last entry only closing the track before it.
    uint32_t Tracks() const { return end ? count : (count ? count - 1 : 0); }
};

struct ScanResult {
    std::vector<TableCandidate> candidates;  // best first
    std::vector<std::string> layouts;        // what was tried: "p16le", "lo/hi", ...
    std::vector<std::string> maps;           // "lorom", "nes,2000", "plain offsets", ...
    uint64_t found = 0;                      // candidates before merging
};

ScanResult ScanTables(const GameFile& file, const ScanRequest& request);

// The layouts tried without --entry under a map (none: plain offsets),
// split tables aside; record strides (xN after the pointer) among them.
std::vector<EntryLayout> DefaultScanLayouts(const std::optional<AddressMap>& map);

// The record strides tried after a pointer: x1 to x14.
constexpr uint32_t kMostRecordStep = 14;

// The largest file scanned: more than any console's game holds.
constexpr uint64_t kMostScanBytes = uint64_t{128} << 20;

}  // namespace tc
