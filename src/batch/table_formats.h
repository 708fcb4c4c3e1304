#pragma once
// The track table as CSV, TSV and JSON, formatted straight into large
// blocks. Two shapes: the round's columns (track, start, end, size, flags)
// for what a round can express, and the wide columns of a table read as
// numbers (entry, bank, pointer and bytes besides).
#include <string>
#include <string_view>

#include "batch/batch_options.h"
#include "batch/byte_sink.h"
#include "tracks/track.h"

namespace tc {

struct TableShape {
    bool wide = false;
    NumberBase numbers = NumberBase::Decimal;  // csv and tsv
};

// CSV (separator ',') or TSV ('\t'): a header, then a line a track.
void WriteDelimited(const TrackList& tracks, char separator, const TableShape& shape,
                    ByteSink& sink);

// {"settings": <settingsJson>, "tracks": [...]}; settingsJson is a
// complete JSON object, written as it is.
void WriteJson(const std::string& settingsJson, const TrackList& tracks, const TableShape& shape,
               ByteSink& sink);

// A field as RFC 4180 has it: quoted when it holds the separator, a quote
// or a line end, its quotes doubled.
std::string QuotedField(std::string_view text, char separator);

// "duplicate;backwards", as the delimited formats show a track's flags.
std::string FlagNames(const Track& track, char separator);

}  // namespace tc
