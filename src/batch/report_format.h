#pragma once
// The batch command's report writer: the report of a round, formatted
// straight into large blocks, on worker threads for a large table, the
// same bytes as the window's report writer (src/report) gives item by item.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/byte_sink.h"

namespace tc {

// A round's answers as the report shows them.
struct ReportSettings {
    std::string base, strip;
    int16_t cntrOpt = 0, cntrBase = 0, endianOpt = 0, negfix = 0;
};

// The report of a round whose starts are these (TrackStarts), with one row
// more when an end value is given.
void WriteReportFast(const ReportSettings& settings, const std::vector<uint32_t>& starts,
                     std::optional<int64_t> end, ByteSink& sink);

}  // namespace tc
