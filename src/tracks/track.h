#pragma once
// One row of a track table as numbers: what the report prints, as integers,
// and what a table read from a game file adds (its entry, bank, pointer).
// Built by the batch command and read by every output: the formats, the
// extraction and the bank picture.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tc {

enum TrackFlag : uint8_t {
    kTrackDuplicate = 1,  // starts where an earlier track starts
    kTrackBackwards = 2,  // negative size
    kTrackOutside = 4,    // pointer outside the address map's window
    kTrackOpen = 8,       // no end: nothing above it, or the next entry has no start
    kTrackPastEnd = 16,   // runs past the end of the game file
};

// The flags in the order every output names them.
struct TrackFlagName {
    TrackFlag flag;
    std::string_view name;
};
inline constexpr TrackFlagName kTrackFlagNames[] = {{kTrackDuplicate, "duplicate"},
                                                    {kTrackBackwards, "backwards"},
                                                    {kTrackOutside, "outside"},
                                                    {kTrackOpen, "open"},
                                                    {kTrackPastEnd, "past-end"}};

struct Track {
    int64_t number = 0;    // the report's numbering (from 0 or from 1)
    uint32_t entry = 0;    // its entry's index in the table
    uint32_t pointer = 0;  // as read, after any byte swap
    int64_t bank = -1;     // its entry's bank; -1: none
    bool located = true;   // false: the pointer has no file offset
    int64_t start = 0;     // file offset (a round: the value the report prints)
    int64_t end = 0;       // inclusive; FFFFFFFF (as the report has it) when the next start is 0
    int64_t size = 0;      // the next start - 1 - start, negative when backwards
    uint8_t flags = 0;
    // For a duplicate: the number of the first track with the same start.
    int64_t firstWithStart = 0;

    bool Has(TrackFlag f) const { return (flags & f) != 0; }
    bool HasEnd() const { return located && !Has(kTrackOpen); }
    // The bytes --extract writes: end - start + 1, when there is an end,
    // the size is not negative and the pointer lies inside the map.
    std::optional<uint64_t> Bytes() const {
        if (!HasEnd() || size < 0 || Has(kTrackOutside)) return std::nullopt;
        return static_cast<uint64_t>(size) + 1;
    }
};

using TrackList = std::vector<Track>;

}  // namespace tc
