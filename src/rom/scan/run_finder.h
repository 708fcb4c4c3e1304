#pragma once
// Finding runs: a group of passes (one pointer under one map, read at
// every stride the group has) walks its stretches of the file, and every
// run of entries whose pointers all land inside (and near each other) is
// cut into pieces where the data says a table begins or ends; each piece
// is scored and offered to the walking thread's pool of the best. First a
// cheap look at every position (may the entry land inside at all, and
// near the entry one stride on?), then full reads only where enough such
// entries follow each other; split tables are found from chains of high
// bytes. Many threads may walk groups side by side, each with a Worker of
// its own.
#include <cstdint>
#include <span>
#include <vector>

#include "rom/game_file.h"
#include "rom/scan/scan_plan.h"
#include "rom/scan/scan_score.h"
#include "rom/scan/table_scan.h"

namespace tc::scan {

// A candidate as the passes find it: enough to read it again, and the run
// it was cut from.
struct Found {
    double rank = 0;      // the score, before clamping
    double evidence = 0;  // bits against chance, after what the search takes off
    double reading = 0;   // the most evidence a piece of its run has: the reading's
    uint32_t count = 0;
    uint64_t offset = 0;
    uint64_t runOffset = 0;
    uint32_t runCount = 0;
    uint32_t segment = 0;
    uint16_t pass = 0;
    uint8_t window = 0;
    uint8_t column = 0;  // records: the bytes before the pointer where the code reads one
    bool terminated = false;
};

// The order of the list: best first, then by place, so that a run gives
// the same list whatever thread found what.
inline bool Better(const Found& a, const Found& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    if (a.offset != b.offset) return a.offset < b.offset;
    if (a.pass != b.pass) return a.pass < b.pass;
    if (a.count != b.count) return a.count > b.count;
    if (a.segment != b.segment) return a.segment < b.segment;
    return a.window < b.window;
}

// What the walking reads, shared by every thread.
struct RunContext {
    const GameFile& file;
    const uint8_t* bytes;
    uint64_t size;
    uint32_t minCount;
    size_t poolSize;  // the candidates a thread keeps
    ScanProgress* progress;
    const std::vector<Pass>& passes;
    const std::vector<PassGroup>& groups;
};

// Per thread.
struct Worker {
    std::vector<Found> pool;  // a heap, the worst on top
    std::vector<uint64_t> targets, sorted;
    std::vector<uint8_t> maybe, links;
    std::vector<uint16_t> keys;
    std::vector<uint32_t> landing;
    uint64_t found = 0, unreported = 0;
    double boundFor = 0, boundLook = 0;  // the threshold and pass leastEvidence is for
    double leastEvidence = 0;
};

// Walks group number group, offering what it finds to w's pool.
void FindRuns(const RunContext& context, Worker& w, uint16_t group);
// Counts what w found and has not yet counted for the progress line.
void ReportFound(const RunContext& context, Worker& w);

// The targets of count entries of pass p from offset, in segment; false
// when one has none.
bool ReadTargets(const RunContext& context, const Pass& p, uint32_t segment, uint64_t offset,
                 uint32_t count, std::vector<uint64_t>& targets);

// The measures of count entries of pass p from offset (in segment) whose
// targets are t: order, place (against how close the pointers read around
// them land by themselves), gaps, a terminator after them; what the search
// takes off, and referenceBits for the code that reads the first.
Measures MeasurePiece(const RunContext& context, const Pass& p, uint32_t segment, uint64_t offset,
                      uint32_t count, const uint64_t* t, double referenceBits,
                      std::vector<uint64_t>& sorted);

// Whether a piece of that many entries with those measures may be a table
// at all: a few distinct targets, not all one value.
inline bool Distinct(const Measures& m) {
    return m.distinct >= std::min<uint32_t>(3, m.count) && m.distinct >= 2;
}

}  // namespace tc::scan
