#pragma once
// The score of a run of entries, 0 to 1 (shown as 0 to 100): how unlikely
// it is that its targets fell as they did by chance (their rising order,
// how closely they lie in the space they could reach, the code that reads
// the table), less what chance alone finds among as many places and
// layouts as the scan tried, times how much they look like songs (gaps
// between sorted targets from 256 bytes to half a bank, smaller ones less,
// distinct targets, targets outside the table, a terminator after it). Taking off what the
// search itself finds is what makes a score mean the same in a file of
// 32 KB and one of 32 MB. Pure arithmetic on the targets; with cheap
// bounds first, so that a run that cannot make the list is dropped before
// the closer look.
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
    uint32_t smallGaps = 0;    // smaller than most songs
    uint32_t shortGaps = 0;    // short but not tiny
    std::optional<uint32_t> terminator;
    // The terminator is one of a run of the same bytes: filler after the
    // table as much as its end, and no sign of a table by itself.
    bool terminatorInFiller = false;
    uint64_t space = 0;        // where targets can land
    uint64_t bankSpan = 0;
    // The share of the pointers read around the table (at every byte) that
    // land as close together as its targets: what the bytes there give by
    // themselves. 0: not looked at; targets fall anywhere in the space.
    double share = 0;
    // How close the run's cut already holds neighbouring targets: the
    // bits a step of it would show by itself (a step within the gap that
    // ends a run, a split table's high bytes near each other).
    double stepBits = 0;
    double referenceBits = 0;  // the code that reads the table's first entry
    double lookElsewhere = 0;  // bits chance finds among every place and layout tried
};

// Bits of evidence are worth this much of the score's way to 1: half at
// one scale, three quarters at two.
constexpr double kScoreScale = 10;

// Bits that k reads of an address tell, where chance puts expected there:
// how unlikely k or more are (Poisson).
double ReferenceBits(uint32_t k, double expected);

// One look: order, place and the table's own bytes [begin, end).
void MeasureOrder(const uint64_t* t, uint32_t n, uint64_t begin, uint64_t end, Measures& m);
// The rest: distinct targets and the gaps between them.
void MeasureGaps(const uint64_t* t, uint32_t n, std::vector<uint64_t>& sorted, Measures& m);

// The score from every measure, for ordering: below 0 where chance
// explains the targets (still ordered by the evidence); shown clamped.
double FullScore(const Measures& m);
// As shown: 0 to 100.
int ShownScore(double score);
// The evidence against chance, in bits, after what the search takes off:
// which of two readings of the same bytes is the right one.
double NetEvidence(const Measures& m);

// The best score the full measures could give, from what one look at the
// targets finds: for skipping what cannot make the list.
double Bound(const Measures& m);
// More than the evidence of the targets' order and place can be, from the
// count, descents, low and high alone: in whole bits.
double EvidenceAbove(const Measures& m);
// The least evidence (before what the search takes off) a score above
// threshold needs.
double EvidenceFor(double threshold, double lookElsewhere);

// The measures in words, for the list.
std::vector<std::string> Reasons(const Measures& m);

}  // namespace tc::scan
