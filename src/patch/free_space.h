#pragma once
// Where a new song can go: runs of the fill byte, or the ranges a user
// names, less every byte still in use, inside the windows an entry can
// point into, at the first offset that fits.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rom/table_reader.h"

namespace tc {

// The byte a file's tail is padded with: 00 when it ends in 00, else FF.
uint8_t DefaultFill(std::span<const uint8_t> file);

// The runs of `fill` inside [from, to), in order.
std::vector<ByteRun> FillRuns(std::span<const uint8_t> file, uint8_t fill, uint64_t from, uint64_t to);

// Sorted, joined where they touch or overlap.
std::vector<ByteRun> JoinRuns(std::vector<ByteRun> runs);

struct FreeSpaceQuery {
    std::span<const uint8_t> file;
    uint8_t fill = 0xFF;
    // When any: only these are free, whatever they hold. Else runs of fill,
    // each but its first byte when data comes right before it (the fill
    // byte often ends a song: FF is many drivers' end mark).
    std::vector<ByteRun> named;
    std::vector<ByteRun> busy;     // never free
    std::vector<ByteRun> windows;  // a song lies wholly inside one of them
    uint64_t align = 1;            // a song starts at a multiple of it
};

struct FreeSpot {
    std::optional<uint64_t> at;  // the first offset where the song fits
    uint64_t largest = 0;        // the most bytes that fit anywhere
};

FreeSpot FindFreeSpace(const FreeSpaceQuery& query, uint64_t bytes);

}  // namespace tc
