/*
 * Finds where a new song can go in a file. Candidate ranges come either from the caller's named
 * ranges or from runs of the fill byte that FillRuns finds, and JoinRuns sorts and joins them.
 * Without then cuts out every busy byte, and Within clips what is left to the entry's windows.
 * FindFreeSpace rounds each usable piece's start up to the alignment and reports the first piece
 * that still holds the song, along with the largest aligned piece seen. Without and Within each
 * walk two sorted lists with a cursor that only moves forward, so both need sorted input.
 */
#include "patch/free_space.h"

#include <algorithm>
#include <cstring>

namespace tc {

namespace {

// runs less every byte of busy (both joined and sorted).
std::vector<ByteRun> Without(const std::vector<ByteRun>& runs, const std::vector<ByteRun>& busy) {
    std::vector<ByteRun> left;
    // b only moves forward. Because runs are sorted and joined, a busy run that ends at or before
    // this run's start cannot touch any later run.
    size_t b = 0;
    for (const ByteRun& r : runs) {
        uint64_t from = r.offset;
        const uint64_t to = r.offset + r.bytes;
        while (b < busy.size() && busy[b].offset + busy[b].bytes <= from) ++b;
        for (size_t k = b; k < busy.size() && busy[k].offset < to; ++k) {
            // The gap before each busy run is kept, and from jumps past that run. For example, run
            // {10,20} with busy {12,3} and {20,5} leaves {10,2}, {15,5} and {25,5}.
            if (busy[k].offset > from) left.push_back({from, busy[k].offset - from});
            from = std::max(from, busy[k].offset + busy[k].bytes);
        }
        if (from < to) left.push_back({from, to - from});
    }
    return left;
}

// The pieces of runs inside windows (runs joined, both sorted).
std::vector<ByteRun> Within(const std::vector<ByteRun>& runs, const std::vector<ByteRun>& windows) {
    std::vector<ByteRun> inside;
    size_t w = 0;
    for (const ByteRun& r : runs) {
        const uint64_t to = r.offset + r.bytes;
        while (w < windows.size() && windows[w].offset + windows[w].bytes <= r.offset) ++w;
        for (size_t k = w; k < windows.size() && windows[k].offset < to; ++k) {
            const uint64_t from = std::max(r.offset, windows[k].offset);
            const uint64_t end = std::min(to, windows[k].offset + windows[k].bytes);
            // Each overlap of the run with a window is a piece of its own. A run that covers two
            // adjacent windows therefore gives two pieces, and no song straddles them.
            if (from < end) inside.push_back({from, end - from});
        }
    }
    return inside;
}

}  // namespace

uint8_t DefaultFill(std::span<const uint8_t> file) {
    // An empty file gives FF.
    return !file.empty() && file.back() == 0x00 ? 0x00 : 0xFF;
}

std::vector<ByteRun> FillRuns(std::span<const uint8_t> file, uint8_t fill, uint64_t from, uint64_t to) {
    std::vector<ByteRun> runs;
    // to is clipped to the file size, so a window that runs past the end is searched only up to
    // the end. When from is at or past to, no runs are found.
    to = std::min<uint64_t>(to, file.size());
    const uint8_t* p = file.data();
    // The fill byte repeated in all eight bytes of a word, so one compare checks eight file bytes.
    const uint64_t pattern = fill * 0x0101010101010101ull;
    uint64_t at = from;
    while (at < to) {
        const void* hit = std::memchr(p + at, fill, to - at);
        if (!hit) break;
        const uint64_t start = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - p);
        uint64_t end = start + 1;
        // The run is extended a word at a time while every byte is fill. memcpy reads the word
        // from any alignment. The byte loop below finishes the last few bytes, or the word that
        // held a byte that is not fill.
        for (uint64_t word; end + 8 <= to; end += 8) {
            std::memcpy(&word, p + end, 8);
            if (word != pattern) break;
        }
        while (end < to && p[end] == fill) ++end;
        runs.push_back({start, end - start});
        // The search resumes at the byte that ended this run, which is not fill, so returned runs
        // never touch.
        at = end;
    }
    return runs;
}

std::vector<ByteRun> JoinRuns(std::vector<ByteRun> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const ByteRun& a, const ByteRun& b) { return a.offset < b.offset; });
    std::vector<ByteRun> joined;
    for (const ByteRun& r : runs) {
        // Runs of zero bytes are dropped.
        if (r.bytes == 0) continue;
        // <= also joins runs that only touch: {0,4} and {4,2} become {0,6}.
        if (!joined.empty() && r.offset <= joined.back().offset + joined.back().bytes) {
            const uint64_t end = std::max(joined.back().offset + joined.back().bytes, r.offset + r.bytes);
            joined.back().bytes = end - joined.back().offset;
        } else {
            joined.push_back(r);
        }
    }
    return joined;
}

FreeSpot FindFreeSpace(const FreeSpaceQuery& q, uint64_t bytes) {
    // Windows side by side stay apart: a song does not cross from one to
    // the next.
    std::vector<ByteRun> windows = q.windows;
    // Within needs the windows sorted. The caller's list is copied, not reordered.
    std::sort(windows.begin(), windows.end(),
              [](const ByteRun& a, const ByteRun& b) { return a.offset < b.offset; });
    std::vector<ByteRun> candidates;
    if (!q.named.empty()) {
        // Named ranges count as free whatever they hold. They are clipped to the file, and any
        // range starting at or past its end is dropped.
        for (const ByteRun& r : JoinRuns(q.named))
            if (r.offset < q.file.size())
                candidates.push_back({r.offset, std::min<uint64_t>(r.bytes, q.file.size() - r.offset)});
    } else {
        for (const ByteRun& w : windows) {
            for (ByteRun r : FillRuns(q.file, q.fill, w.offset, w.offset + w.bytes)) {
                // Only a run that follows a byte that is not fill loses a byte. A run that starts
                // at a window's edge with fill before it is kept whole. Example: run {100,20}
                // after data at 99 becomes {101,19}, and a one-byte run becomes empty and is
                // dropped.
                const bool afterData = r.offset > 0 && q.file[r.offset - 1] != q.fill;
                if (afterData) {
                    ++r.offset;
                    --r.bytes;
                }
                if (r.bytes > 0) candidates.push_back(r);
            }
        }
    }
    const std::vector<ByteRun> usable =
        Within(Without(JoinRuns(candidates), JoinRuns(q.busy)), windows);
    // An align of 0 behaves as 1.
    const uint64_t align = std::max<uint64_t>(q.align, 1);
    FreeSpot spot;
    for (const ByteRun& r : usable) {
        // Rounds up to the next multiple: offset 0x1003 with align 0x10 gives 0x1010.
        const uint64_t start = (r.offset + align - 1) / align * align;
        const uint64_t end = r.offset + r.bytes;
        if (start >= end) continue;
        // largest keeps growing over every piece, even after at is set. at keeps the lowest offset
        // that fits, because usable is in offset order.
        spot.largest = std::max(spot.largest, end - start);
        if (!spot.at && end - start >= bytes) spot.at = start;
    }
    return spot;
}

}  // namespace tc

