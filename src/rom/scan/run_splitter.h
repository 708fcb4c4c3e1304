#pragma once
// Where one run of table entries holds more than one table, or more than a
// table: the pieces worth reading as tables of their own. A run is cut
// where the data says so (a second table that starts lower than the first
// began, a rise that stops, an end entry whose step is out of line with
// the rest) and where the code says so (an entry the code reads starts a
// table, even one out of order). Pure: the entries' targets in, pieces
// out; which piece is the table is for the score to say.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tc {

// An entry whose pointer lands nowhere.
constexpr uint64_t kNoTarget = UINT64_MAX;

enum class PieceKind : uint8_t {
    Whole,       // a stretch of entries that all have targets
    Referenced,  // from an entry the code reads to the next such entry or the next restart
    BeforeReference,  // up to an entry the code reads, from where its group began
    Restart,     // between two entries whose targets fall below where the rise began
    Rising,      // targets that never fall
    Trimmed,     // a piece above without an end entry out of line with the rest
};

std::string_view PieceName(PieceKind kind);

struct RunPiece {
    uint32_t first = 0, count = 0;  // entries, in the run's order
    PieceKind kind = PieceKind::Whole;
    bool operator==(const RunPiece&) const = default;
};

struct SplitRules {
    uint32_t minCount = 4;                 // the fewest entries of a piece (at least 1)
    std::span<const uint32_t> referenced;  // entries the code reads, in any order
    uint32_t most = 64;                    // pieces at most, the kinds above first
};

// An end entry is out of line when its step to its neighbour is more than
// kStepsOutOfLine times the median step, or, where that median is a
// song's size, above nothing and below kTinyStep (no song is so short).
constexpr uint64_t kTinyStep = 16;
constexpr uint64_t kStepsOutOfLine = 8;

// The pieces of a run of targets (file offsets, kNoTarget where an entry
// lands nowhere), by first entry and then longest first; each of at least
// minCount entries with targets, none twice.
std::vector<RunPiece> SplitRun(std::span<const uint64_t> targets, const SplitRules& rules);

// Whether targets (all of them landing) hold two tables, one after the
// other: where the targets fall below where their rise began, the stretch
// before and the one after each have minCount entries or more, rising at
// three steps of four or more.
bool HoldsTwoTables(std::span<const uint64_t> targets, uint32_t minCount);

}  // namespace tc
