#pragma once
// Where the last song of each listed table ends, which no entry says: at
// the next higher song of the same table, at another table the list holds
// that is likely one, at a block of data the code reads, or where a run of
// filler begins, whichever comes first; each with its reason, or the
// reason it is unknown. The blocks the code reads are looked for in one
// more pass over the file, for the listed tables only, and only where the
// console's code names an address too seldom by chance for a read to tell.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rom/scan/run_finder.h"

namespace tc::scan {

struct EndQuery {
    const Pass* pass = nullptr;
    uint8_t window = 0;
    std::vector<uint64_t> starts;  // the table's targets, in table order
    uint64_t limit = 0;            // the end of the window the last song lies in
    double rank = 0;               // the table's score
};

struct EndAnswer {
    std::optional<uint64_t> end;
    std::string reason;
};

// Other tables of the list: where, how likely, whether the code reads
// them. One ends a song where it is likely a table, and either the code
// reads it or it scores at least as high as the song's table: bytes of
// songs read as pointers may score high themselves.
struct ListedTable {
    uint64_t offset;
    int score;
    double rank;
    bool read;
};

std::vector<EndAnswer> FindSongEnds(const RunContext& context, const std::vector<EndQuery>& queries,
                                    const std::vector<ListedTable>& tables);

// The end of the window a target lies in, as a pass reads it: where the
// last song cannot run past.
uint64_t WindowEnd(const RunContext& context, const Pass& p, uint64_t target);

}  // namespace tc::scan
