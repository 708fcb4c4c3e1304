/*
 * Turns 16-bit pointers into track starts, and starts into a track list. TrackStart reproduces a
 * round's 32-bit wraparound, including a step that reads the result back as 16-bit hex.
 * BuildTrackList gives each row its number, start, end, size and flags, ending a track at the next
 * entry's start or, for sorted sizes, one before the next higher start. A hash pass then marks
 * each row that repeats an earlier row's start. SummariseOrder applies the same end rule to
 * unsigned starts only to count backwards rows.
 */
#include "batch/track_builder.h"

#include <algorithm>
#include <cstdint>

namespace tc {

namespace {

// Keeps the low 32 bits as signed: 0x100000005 becomes 5 and 0xFFFFFFFF becomes -1.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A start passes through hex text on its way: four digits for -32768..-1,
// which read back as unsigned.
int32_t ReadBack(int32_t v) { return (v >= -32768 && v <= -1) ? v + 65536 : v; }

// For each row, the row that first has its start (rows without a start
// point at themselves): an open-addressed table of starts seen, in one pass.
std::vector<uint32_t> FirstRowsWithStart(std::span<const int64_t> starts, size_t rows) {
    std::vector<uint32_t> first(rows);
    // A power of two, at least 16 and at least twice the rows, so the mask works and probing
    // always reaches a free slot.
    size_t slots = 16;
    while (slots < rows * 2) slots *= 2;
    constexpr uint32_t kFree = UINT32_MAX;
    std::vector<uint32_t> slotRow(slots, kFree);
    for (size_t i = 0; i < rows; ++i) {
        const int64_t start = starts[i];
        first[i] = static_cast<uint32_t>(i);
        if (start == kNoStart) continue;
        const uint64_t key = static_cast<uint64_t>(start);
        // The hash folds in the high half; linear probing stops at a free slot or at a slot
        // holding the same start.
        size_t h = static_cast<size_t>((key ^ (key >> 32)) * 2654435761u) & (slots - 1);
        while (slotRow[h] != kFree && starts[slotRow[h]] != start) h = (h + 1) & (slots - 1);
        // The first row with a start claims the slot, and every later row with that start points
        // back to it.
        if (slotRow[h] == kFree) slotRow[h] = static_cast<uint32_t>(i);
        first[i] = slotRow[h];
    }
    return first;
}

}  // namespace

uint32_t TrackStart(uint16_t pointer, int32_t strip, int32_t base) {
    // For example, pointer 0x0010 with strip 0x8000 gives -0x7FF0, which reads back as 0x8010;
    // with base 0 the start is 0x8010.
    const int32_t difference = ReadBack(Wrap(int64_t{pointer} - strip));
    return static_cast<uint32_t>(ReadBack(Wrap(int64_t{difference} + base)));
}

int64_t TrackStart64(uint16_t pointer, uint32_t strip, uint32_t base) {
    // The plain sum is used when it is not negative, so a large base is not wrapped: pointer 0x10,
    // strip 0 and base 0x90000000 give 0x90000010. Only a negative sum falls back to the 32-bit
    // result.
    const int64_t sum = int64_t{ReadBack(Wrap(int64_t{pointer} - strip))} + base;
    return sum >= 0 ? sum : int64_t{TrackStart(pointer, static_cast<int32_t>(strip),
                                               static_cast<int32_t>(base))};
}

std::vector<uint32_t> TrackStarts(const std::vector<uint16_t>& pointers, int32_t strip,
                                  int32_t base) {
    std::vector<uint32_t> starts(pointers.size());
    for (size_t i = 0; i < pointers.size(); ++i) starts[i] = TrackStart(pointers[i], strip, base);
    return starts;
}

TrackList BuildTrackList(const TrackEntries& in, const TrackRules& rules) {
    const size_t n = in.starts.size();
    const bool sorted = rules.sizes == SizeRule::Sorted;
    // Unsorted without --end, the last start only ends the row before it, so there are n-1 rows;
    // sorted, or with --end, there are n.
    const size_t rows = sorted ? n : (rules.end ? n : (n > 0 ? n - 1 : 0));
    TrackList tracks(rows);
    // Rows are numbered from 1 when cntrBase is nonzero, and from 0 otherwise.
    const int64_t first = rules.cntrBase != 0 ? 1 : 0;

    // Sorted sizes end a track one before the next higher start.
    std::vector<int64_t> above;
    if (sorted) {
        above.reserve(n + 1);
        for (int64_t s : in.starts)
            if (s != kNoStart) above.push_back(s);
        if (rules.end) above.push_back(*rules.end);
        std::sort(above.begin(), above.end());
        // Duplicates are removed so that upper_bound finds the next strictly higher start. For
        // example, starts 0x100, 0x100 and 0x180 give both of the first two rows an end of 0x17F.
        above.erase(std::unique(above.begin(), above.end()), above.end());
    }

    for (size_t i = 0; i < rows; ++i) {
        Track& t = tracks[i];
        t.number = first + static_cast<int64_t>(i);
        t.entry = static_cast<uint32_t>(i);
        t.pointer = i < in.pointers.size() ? in.pointers[i] : 0;
        t.bank = i < in.banks.size() ? in.banks[i] : -1;
        t.firstWithStart = t.number;
        // A row without a start is flagged outside and skips the end, window and file-size checks;
        // it is never marked a duplicate.
        if (in.starts[i] == kNoStart) {
            t.located = false;
            t.flags |= kTrackOutside;
            continue;
        }
        t.start = in.starts[i];
        if (sorted) {
            const auto next = std::upper_bound(above.begin(), above.end(), t.start);
            if (next == above.end()) {
                // The highest start, with no --end above it, stays open.
                t.flags |= kTrackOpen;
            } else {
                t.end = *next - 1;
                t.size = t.end - t.start;
            }
        } else {
            const bool toEnd = i + 1 >= n;
            const int64_t next = toEnd ? *rules.end : in.starts[i + 1];
            // A following row without a start leaves this one open.
            if (next == kNoStart) {
                t.flags |= kTrackOpen;
            } else if (rules.round32) {
                // Between two starts the round's 32-bit arithmetic; up to
                // --end, which no round has, the plain difference.
                const uint32_t e = static_cast<uint32_t>(next) - 1u;
                t.end = e;
                t.size = toEnd ? next - 1 - t.start
                               : int64_t{static_cast<int32_t>(e - static_cast<uint32_t>(t.start))};
            } else {
                t.size = next - 1 - t.start;
                // One before 0 is FFFFFFFF, as the report has it, in every
                // output; the size stays negative.
                t.end = next == 0 ? int64_t{0xFFFFFFFF} : next - 1;
            }
            if (t.HasEnd() && t.size < 0) t.flags |= kTrackBackwards;
        }
        // The window is checked only when windowLow is set, and windowHigh is then read unchecked.
        if (rules.windowLow && (t.pointer < *rules.windowLow || t.pointer > *rules.windowHigh))
            t.flags |= kTrackOutside;
        if (rules.fileSize) {
            const uint64_t size = *rules.fileSize;
            // The end is tested only for a non-negative size, since a backwards end lies below the
            // start.
            const bool startPast = t.start < 0 || static_cast<uint64_t>(t.start) >= size;
            const bool endPast = t.HasEnd() && t.size >= 0 && static_cast<uint64_t>(t.end) >= size;
            if (startPast || endPast) t.flags |= kTrackPastEnd;
        }
    }

    const std::vector<uint32_t> firstRow = FirstRowsWithStart(in.starts, rows);
    for (size_t i = 0; i < rows; ++i) {
        if (firstRow[i] == i) continue;
        tracks[i].flags |= kTrackDuplicate;
        tracks[i].firstWithStart = tracks[firstRow[i]].number;
    }
    return tracks;
}

OrderSummary SummariseOrder(const std::vector<uint32_t>& starts, std::optional<int64_t> end,
                            int16_t cntrBase) {
    OrderSummary summary;
    const size_t n = starts.size();
    const size_t rows = end ? n : (n > 0 ? n - 1 : 0);
    const int64_t first = cntrBase != 0 ? 1 : 0;

    for (size_t i = 0; i < rows; ++i) {
        // Between two starts the round's 32-bit arithmetic; up to --end
        // the plain difference.
        const bool backwards = i + 1 < n ? static_cast<int32_t>(starts[i + 1] - 1u - starts[i]) < 0
                                         : *end - 1 - int64_t{starts[i]} < 0;
        // firstBackwards is set only when the count was 0 before this increment.
        if (backwards && summary.backwards++ == 0) summary.firstBackwards = first + static_cast<int64_t>(i);
    }
    return summary;
}

}  // namespace tc
