#pragma once
// What a run works out before it writes anything: from the options and
// the inputs, already decoded into plain numbers, the settings and the
// track list. Pure: no files, no streams.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_options.h"
#include "batch/report_format.h"
#include "batch/table_formats.h"
#include "batch/table_reading.h"
#include "rom/table_reader.h"
#include "tracks/track.h"

namespace tc {

struct PlanInputs {
    // Exactly one: pointers as typed (four digits each, most significant
    // first), or a table read from the game file.
    std::vector<uint16_t> typed;
    std::vector<TableEntry> entries;
    bool fromTable = false;
    std::optional<uint64_t> fileSize;  // with a game file
    uint32_t header = 0;               // with a map: the header before its data
    std::optional<uint64_t> tableOffset;
    // --as-typed: the round's own starts; typed then holds its pieces,
    // already swapped.
    std::optional<std::vector<uint32_t>> roundStarts;
};

struct Plan {
    Arithmetic arithmetic = Arithmetic::Round;
    TableShape shape;
    // A round's answers and starts, as the report prints them.
    ReportSettings settings;
    std::vector<uint32_t> starts32;
    std::optional<int64_t> end;
    // With a map, the first entry inside its window whose file offset the
    // report's 32-bit arithmetic cannot show, and that offset.
    std::optional<std::pair<size_t, int64_t>> beyondReport;
    TrackList tracks;          // when asked for
    std::string settingsJson;  // the "settings" object of --format json
    // What the table was, for the manifest.
    std::optional<uint64_t> tableOffset;
    uint64_t entryCount = 0;
    uint32_t header = 0;
};

// needTracks: build the track list (every format but the report, the
// extraction and the picture need it).
Plan MakePlan(const BatchOptions& options, const TableReading& reading, PlanInputs inputs,
              bool needTracks);

}  // namespace tc
