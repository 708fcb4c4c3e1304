#pragma once
// A picture of where the tracks lie in the game file: an SVG strip over an
// axis of file offsets in hex and a legend. With a map the axis spans the
// window of the bank (or of each bank the tracks use, side by side) and
// names every tick's console address as well; without one it spans the
// tracks that lie on it.
//
// Every track that is no duplicate is one rect of class "track", whose
// next class says how it is drawn: none or "alt" (blue), "red"
// (backwards), "dashed" (open) or "stray" (off the axis); then come the
// names of its flags ("backwards", "outside", "open", "past-end"). The
// group "tracks" holds those on the axis, the group "stray" those outside
// the window, past the end of the file or with no file offset, in a lane
// of their own under the axis. The group "duplicates" holds one marker
// per duplicate, on the track it repeats; the group "table" the table's
// bytes where they lie on the axis. The text of class "counts" under the
// title counts what is drawn in each way, in the words of the legend.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rom/address_map.h"
#include "rom/table_reader.h"
#include "tracks/track.h"

namespace tc {

struct PlotOptions {
    std::string title;                 // shown above the strip; any bytes
    std::optional<uint64_t> fileSize;  // with a game file: its end is drawn
    std::optional<AddressMap> map{};   // the axis spans its window
    uint32_t header = 0;               // with a map: bytes before the data
    std::vector<ByteRun> table{};      // the table's own bytes
};

std::string BankPlotSvg(const TrackList& tracks, const PlotOptions& options);

}  // namespace tc
