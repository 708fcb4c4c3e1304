#pragma once
// Tracks as integers: the report's arithmetic without its texts, and the
// rows every format, the extraction and the picture are made from.
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "batch/batch_options.h"
#include "tracks/track.h"

namespace tc {

// The report's start of a track: pointer minus strip, read back as 16-bit
// unsigned when the difference is -32768..-1, plus base, read back the same
// way; all of it wraps at 32 bits. It is the value the report prints.
uint32_t TrackStart(uint16_t pointer, int32_t strip, int32_t base);

std::vector<uint32_t> TrackStarts(const std::vector<uint16_t>& pointers, int32_t strip,
                                  int32_t base);

// The same rule in 64 bits, for a map whose base makes file offsets: the
// difference read back as 16-bit, plus base, not wrapped; only a sum below
// 0, which is no offset, is left as the round has it.
int64_t TrackStart64(uint16_t pointer, uint32_t strip, uint32_t base);

// An entry whose pointer has no file offset.
inline constexpr int64_t kNoStart = std::numeric_limits<int64_t>::min();

struct TrackRules {
    int16_t cntrBase = 0;
    SizeRule sizes = SizeRule::Table;
    std::optional<int64_t> end;  // --end: the last entry is a track too
    // A round's map window: a pointer outside it is flagged, its start kept.
    std::optional<uint16_t> windowLow, windowHigh;
    std::optional<uint64_t> fileSize;  // with a game file: past its end is flagged
    // Typed pointers: ends and sizes are the round's 32-bit numbers, as the
    // report prints them (an end wraps to FFFFFFFF, a size is signed 32-bit).
    bool round32 = false;
};

// The table as the rows need it, one value per entry.
struct TrackEntries {
    std::span<const uint32_t> pointers;
    std::span<const int64_t> banks;   // empty: no banks
    std::span<const int64_t> starts;  // kNoStart: outside the map
};

// Table sizes: one row for each entry but the last (and the last too with
// an end value); a track ends one before the next entry's start, and is
// open when that entry has none. Sorted sizes: one row for every entry,
// ending one before the next higher start.
TrackList BuildTrackList(const TrackEntries& entries, const TrackRules& rules);

// What the report cannot show: how many rows run backwards, and the first
// (-1 when none), in table sizes. A repeated or out-of-order pointer makes
// at least one row run backwards.
struct OrderSummary {
    int64_t backwards = 0;
    int64_t firstBackwards = -1;
};
OrderSummary SummariseOrder(const std::vector<uint32_t>& starts, std::optional<int64_t> end,
                            int16_t cntrBase);

}  // namespace tc
