#pragma once
// The score of a run of entries, 0 to 1 (shown as 0 to 100): how unlikely
// it is that its targets fell as they did by chance (their rising order,
// how closely they lie in the space they could reach) times how much they
// look like songs (gaps between sorted targets from 64 bytes to half a
// bank, distinct targets, targets outside the table, a terminator after
// it). Pure arithmetic on the targets; with cheap bounds first, so that a
// run that cannot make the list is dropped before the closer look.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tc::scan {

// What a score is made from.
struct Measures {
    uint32_t count = 0;
    uint32_t descents = 0;     // neighbours whose targets do not rise in table order
    uint32_t outside = 0;      // targets outside the table's own bytes
    uint64_t low = 0, high = 0;
    uint32_t distinct = 0;
    uint32_t songGaps = 0;     // between sorted distinct targets, song-sized
    uint32_t shortGaps = 0;    // short but not tiny
    std::optional<uint32_t> terminator;
    uint64_t space = 0;        // where targets can land
    uint64_t bankSpan = 0;
};

// One look: order, place and the table's own bytes [begin, end).
void MeasureOrder(const uint64_t* t, uint32_t n, uint64_t begin, uint64_t end, Measures& m);
// The rest: distinct targets and the gaps between them.
void MeasureGaps(const uint64_t* t, uint32_t n, std::vector<uint64_t>& sorted, Measures& m);

// The score from every measure.
double FullScore(const Measures& m);

// The best score the full measures could give, from what one look at the
// targets finds: for skipping what cannot make the list.
double Bound(const Measures& m);
// More than the evidence of the targets' order and place can be, from the
// count, descents, low and high alone: in whole bits.
double EvidenceAbove(const Measures& m);
// The least evidence a score above threshold (in millionths) needs.
double EvidenceFor(uint32_t threshold);

// The measures in words, for the list.
std::vector<std::string> Reasons(const Measures& m);

}  // namespace tc::scan
