#pragma once
// Finding runs: a pass walks its stretches of the file and every run of
// entries whose pointers all land inside (and near each other) is
// trimmed, scored and offered to the walking thread's pool of the best.
// First a cheap look at every position (may the entry land inside at
// all?), then full reads only where enough such entries follow each other;
// split tables are found from chains of high bytes. Many threads may walk
// passes side by side, each with a Worker of its own.
#include <cstdint>
#include <vector>

#include "rom/game_file.h"
#include "rom/scan/scan_plan.h"
#include "rom/scan/table_scan.h"

namespace tc::scan {

// A candidate as the passes find it: enough to read it again.
struct Found {
    uint32_t fine = 0;  // the score in millionths
    uint32_t count = 0;
    uint64_t offset = 0;
    uint32_t segment = 0;
    uint16_t pass = 0;
    uint8_t window = 0;
    bool terminated = false;
};

// The order of the list: best first, then by place, so that a run gives
// the same list whatever thread found what.
inline bool Better(const Found& a, const Found& b) {
    if (a.fine != b.fine) return a.fine > b.fine;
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
};

// Per thread.
struct Worker {
    std::vector<Found> pool;  // a heap, the worst on top
    std::vector<uint64_t> targets, sorted;
    std::vector<uint8_t> maybe;
    uint64_t found = 0, unreported = 0;
    uint32_t boundFor = 0;  // the threshold leastEvidence is for
    double leastEvidence = 0;
};

// Walks pass number pass, offering what it finds to w's pool.
void FindRuns(const RunContext& context, Worker& w, uint16_t pass);
// Counts what w found and has not yet counted for the progress line.
void ReportFound(const RunContext& context, Worker& w);

// The targets of count entries of pass p from offset, in segment; false
// when one has none.
bool ReadTargets(const RunContext& context, const Pass& p, uint32_t segment, uint64_t offset,
                 uint32_t count, std::vector<uint64_t>& targets);

}  // namespace tc::scan
