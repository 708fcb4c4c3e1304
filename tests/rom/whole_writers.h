#pragma once
// The picture and the cut tracks put straight into place, whole or not at
// all, as a run of the command puts them but without one: for the tests
// and the benchmark, which write them into folders of their own.
#include <string>

#include "output/track_folder.h"
#include "output/whole_file.h"
#include "plot/bank_plot.h"
#include "rom/extract.h"

namespace tc {

// The picture written whole or not at all. False with error
// "<path>: <reason>".
inline bool WriteBankPlot(const std::string& path, const TrackList& tracks,
                          const PlotOptions& options, std::string& error) {
    const std::string svg = BankPlotSvg(tracks, options);
    WholeFile out;
    if (!out.Open(path, error)) return false;
    out.Write(svg);
    return out.Commit(error);
}

// The tracks cut into dir, made like mkdir -p, and put in place at once.
// False with error "<path>: <reason>" on the first file or folder that
// fails; nothing is changed then.
inline bool ExtractTracks(const GameFile& file, const TrackList& tracks,
                          const ManifestSource& source, const std::string& dir,
                          ExtractResult& result, std::string& error) {
    TrackFolder folder;
    return folder.Open(dir, nullptr, error) &&
           ExtractTracks(file, tracks, source, folder, result, error) == Outcome::Done &&
           folder.Commit(error);
}

}  // namespace tc
