#pragma once
// A picture of where the tracks lie in the game file: an SVG strip from the
// lowest start to the highest end, an axis of file offsets in hex and a
// legend. The group "tracks" holds one box per track that is no duplicate
// (a rect of class "track", plus "bad" for one drawn in red, "open" for one
// without an end); the group "duplicates" one marker per duplicate, on the
// track it repeats.
#include <cstdint>
#include <optional>
#include <string>

#include "tracks/track.h"

namespace tc {

struct PlotOptions {
    std::string title;                 // shown above the strip; any bytes
    std::optional<uint64_t> fileSize;  // with a game file: past-end tracks in red
};

std::string BankPlotSvg(const TrackList& tracks, const PlotOptions& options);

// The picture written whole or not at all. False with error
// "<path>: <reason>".
bool WriteBankPlot(const std::string& path, const TrackList& tracks, const PlotOptions& options,
                   std::string& error);

}  // namespace tc
