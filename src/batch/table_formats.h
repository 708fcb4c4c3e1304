#pragma once
// The outputs of the batch command, formatted straight into large blocks:
// the report (the same bytes as a round's report writer), CSV, TSV, JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracks/track.h"

namespace tc {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Put(std::string_view bytes) = 0;
};

class StringSink final : public ByteSink {
public:
    std::string bytes;
    void Put(std::string_view b) override { bytes.append(b); }
};

// A round's answers as the report shows them.
struct ReportSettings {
    std::string base, strip;
    int16_t cntrOpt = 0, cntrBase = 0, endianOpt = 0, negfix = 0;
};

// The report of a round whose starts are these (TrackStarts), with one row
// more when an end value is given.
void WriteReportFast(const ReportSettings& settings, const std::vector<uint32_t>& starts,
                     std::optional<uint32_t> end, ByteSink& sink);

// CSV (separator ',') or TSV ('\t'): a header, then a line a track.
void WriteDelimited(const TrackList& tracks, char separator, ByteSink& sink);

// settingsJson: a complete JSON object, written as it is.
void WriteJson(const std::string& settingsJson, const TrackList& tracks, ByteSink& sink);

// "duplicate;backwards", as the delimited formats show a track's flags.
std::string FlagNames(const Track& track, char separator);

}  // namespace tc
