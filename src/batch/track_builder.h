#pragma once
// Tracks as integers: the report's arithmetic without its texts, and the
// rows every format, the extraction and the picture are made from.
#include <cstdint>
#include <optional>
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

struct TrackRules {
    int16_t cntrBase = 0;
    SizeRule sizes = SizeRule::Table;
    std::optional<uint32_t> end;  // --end: the last pointer is a track too
    // The address map's window of pointers; outside it a track is flagged.
    std::optional<uint16_t> windowLow, windowHigh;
};

// Table sizes: one row for each pointer but the last (and the last too
// with an end value). Sorted sizes: one row for every pointer.
TrackList BuildTrackList(const std::vector<uint16_t>& pointers,
                         const std::vector<uint32_t>& starts, const TrackRules& rules);

// What the report cannot show: how many rows run backwards, and the first
// (-1 when none), in table sizes. A repeated or out-of-order pointer makes
// at least one row run backwards.
struct OrderSummary {
    int64_t backwards = 0;
    int64_t firstBackwards = -1;
};
OrderSummary SummariseOrder(const std::vector<uint32_t>& starts, std::optional<uint32_t> end,
                            int16_t cntrBase);

}  // namespace tc
