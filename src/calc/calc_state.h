#pragma once
// The answers of a round and the three per-round arrays, shared by the
// splitting, computing and report-writing steps.
#include <cstdint>
#include <string>
#include <vector>

#include "calc/table_text.h"

namespace tc {

struct CalcSettings {
    std::string BaseOffset;
    std::string StripAmt;
    std::string PointerText;
    int16_t CntrOpt = 0;
    int16_t CntrBase = 0;
    int16_t EndianOpt = 0;
    int16_t Negfix = 0;
};

// An array of texts with indices 0..N (size N + 1).
using TextTable = std::vector<TableText>;

struct TrackTables {
    TextTable PointerPieces;
    TextTable TrackStarts;
    TextTable TrackSizes;
};

CalcSettings& Settings();
TrackTables& Tables();

// Re-creates all three arrays with indices 0..upper, every element empty.
// No storage: the critical "Out of memory" error.
void CreateTables(int32_t upper);
// Element i of an array. Every element access checks its index: a bad one
// raises error 9 and gives the empty text.
const TableText& TableAt(const TextTable& array, int64_t i);
// N, the upper index the three arrays share.
int32_t UpperIndex();

void SplitPointers();   // statements 202..236
void ComputeTracks();   // statements 92..117

}  // namespace tc
