#pragma once
// One row of a track table as numbers: what the report prints, as integers.
// Built by the batch command from pointers (or from a round's tables) and
// read by every output: the formats, the extraction and the bank picture.
#include <cstdint>
#include <vector>

namespace tc {

enum TrackFlag : uint8_t {
    kTrackDuplicate = 1,  // starts where an earlier track starts
    kTrackBackwards = 2,  // negative size
    kTrackOutside = 4,    // pointer outside the address map's window
    kTrackOpen = 8,       // sorted sizes: nothing above it, so no end
};

struct Track {
    int64_t number = 0;    // the report's numbering (from 0 or from 1)
    uint16_t pointer = 0;  // the 16-bit pointer, after any byte swap
    uint32_t start = 0;    // file offset the report prints as the start
    uint32_t end = 0;      // inclusive; not meaningful for an open track
    int64_t size = 0;      // end - start, negative when backwards; the
                           // byte count is size + 1
    uint8_t flags = 0;
    // For a duplicate: the number of the first track with the same start.
    int64_t firstWithStart = 0;

    bool Has(TrackFlag f) const { return (flags & f) != 0; }
};

using TrackList = std::vector<Track>;

}  // namespace tc
