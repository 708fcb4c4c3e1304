#pragma once
// What --replace did, as standard output (or -o) shows it: one row for
// each song put back (its entry, the pointer before and after, where the
// song started and starts now, its bytes and where it went) and the
// console's checksums before and after, as a table to read or as CSV,
// TSV or JSON for scripts.
#include <cstdint>
#include <vector>

#include "batch/batch_options.h"
#include "batch/byte_sink.h"
#include "patch/console_header.h"
#include "patch/song_placement.h"

namespace tc {

struct PlacedRows {
    std::vector<PlacedSong> songs;
    std::vector<ChecksumField> before, after;  // in the same order
    bool checksumKept = false;
    uint64_t sizeBefore = 0, sizeAfter = 0;
    // How the table keeps a pointer: its hex digits (4, 6 or 8), and
    // whether a bank byte of its own goes with it (shown as BB:PPPP).
    int pointerDigits = 4;
    bool bankByte = false;
};

// report: a table to read, LF line ends; csv and tsv: a header and a line
// a song, numbers in decimal or, with hex, upper-case hex digits; json:
// {"songs": [...], "checksums": [...], ...}.
void WritePlacedRows(const PlacedRows& rows, OutputFormat format, NumberBase numbers,
                     ByteSink& sink);

}  // namespace tc
