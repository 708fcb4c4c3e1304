#pragma once
// Where two versions of a file differ, as runs of changed bytes: what a
// patch has to carry. Fast on large files, since most of a game stays as
// it was.
#include <cstdint>
#include <span>
#include <vector>

#include "rom/table_reader.h"

namespace tc {

// The runs of target that differ from source, in order, each as large as
// it can be. Bytes past the end of source count as changed. Two runs with
// at most `gap` unchanged bytes between them become one.
std::vector<ByteRun> ChangedRuns(std::span<const uint8_t> source, std::span<const uint8_t> target,
                                 uint64_t gap = 0);

// The total bytes of runs.
uint64_t RunBytes(const std::vector<ByteRun>& runs);

}  // namespace tc
