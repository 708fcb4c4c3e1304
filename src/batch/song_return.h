#pragma once
// Putting songs back (--replace), as steps of a run that has read its
// table: each new song read whole, placed (in place, in free space, or in
// the room --expand makes), and the results handed to the outputs, which
// the run puts in place together: the patched game file, the patch, and
// the rows of what went where. The game file itself is only read.
#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/batch_plan.h"
#include "batch/byte_sink.h"
#include "batch/table_reading.h"
#include "output/run_outputs.h"
#include "patch/song_placement.h"
#include "rom/game_file.h"
#include "rom/table_reader.h"

namespace tc {

// The table as the run read it.
struct ReadTableView {
    const GameFile& rom;
    const TablePlace& place;
    const std::vector<TableEntry>& entries;
    const Plan& plan;  // its tracks give each old song's end
    const TableReading& reading;
};

class SongReturn {
public:
    explicit SongReturn(const BatchOptions& options) : o_(options) {}

    // The song files as inputs; --patched and --patch as outputs that are
    // never a link.
    void AddFiles(RunOutputs& outputs);
    // Reads the songs, places them and writes the patched file and the
    // patch into their outputs. Refused (nothing written) for a song file
    // that is missing, empty or larger than an entry can point at, an entry
    // not in the table, a size the console does not allow, or an IPS patch
    // of a file past 16 MiB; Failed when a song fits nowhere. Checksums
    // that were wrong before are said as warnings.
    Outcome PutBack(const ReadTableView& table, std::string& message);
    void WriteRows(ByteSink& sink) const;

private:
    Outcome ReadSongs(const PointerForm& form, const TablePlace& place,
                      std::vector<SongReplacement>& songs, std::string& message) const;

    const BatchOptions& o_;
    WholeFile* patched_ = nullptr;
    WholeFile* patch_ = nullptr;
    PlacementResult placed_;
    uint64_t sizeBefore_ = 0;
    const TablePlace* place_ = nullptr;
};

}  // namespace tc
