#include "rom/scan/run_finder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "rom/scan/entry_decoders.h"
#include "rom/scan/scan_score.h"
#include "rom/table_reader.h"

namespace tc::scan {

namespace {

// Split tables are indexed by one byte, so they have at most 256 entries;
// the high bytes of neighbouring entries differ by at most kHighStep
// (targets within 8 KB of each other); more than kSameHighMost equal high
// bytes in a row are filler.
constexpr uint32_t kSplitMost = 256;
constexpr uint32_t kHighStep = 0x20;
constexpr uint32_t kSameHighMost = 8;

// Positions walked between two progress updates.
constexpr uint64_t kChunk = 1 << 16;
// A stretch is read in full where this many entries in a row may land
// inside (fewer when --min-count asks for fewer).
constexpr uint32_t kMarked = 4;

// The first of eight bytes loaded into a word that is not zero, counted in
// memory order.
constexpr bool kLittle = std::endian::native == std::endian::little;
inline uint32_t FirstByte(uint64_t word) {
    return static_cast<uint32_t>(kLittle ? std::countr_zero(word) : std::countl_zero(word)) / 8;
}
inline uint64_t WithoutByte(uint64_t word, uint32_t k) {
    return word & ~(uint64_t{0xFF} << 8 * (kLittle ? k : 7 - k));
}

// The walking of one pass, with the context every thread shares.
struct Scanner : RunContext {
    void Offer(Worker& w, const Found& f) const {
        if (w.pool.size() < poolSize) {
            w.pool.push_back(f);
            std::push_heap(w.pool.begin(), w.pool.end(), Better);
        } else if (Better(f, w.pool.front())) {
            std::pop_heap(w.pool.begin(), w.pool.end(), Better);
            w.pool.back() = f;
            std::push_heap(w.pool.begin(), w.pool.end(), Better);
        }
    }
    // Below this nothing enters the pool.
    uint32_t Threshold(const Worker& w) const {
        return w.pool.size() < poolSize ? 0 : w.pool.front().fine;
    }

    // Calls f with the pass's decoder for segment.
    template <typename F>
    void WithDecoder(const Pass& p, uint32_t segment, F&& f) const {
        const MapPlan& plan = *p.plan;
        const PointerField field = p.layout.Pointer();
        switch (p.decode) {
            case Decode::Plain: f(PlainDecoder{field, size, p.allOnes}); break;
            case Decode::FixedBank: {
                const auto& s = plan.segments[segment];
                FixedDecoder d{field, Paged{&plan, size, true}, &s.pages, s.bank};
                uint32_t first = 256, last = 0, count = 0;
                for (uint32_t page = 0; page < 256; ++page) {
                    if (s.pages.variant[page] == kNoWindow) continue;
                    first = std::min(first, page);
                    last = page;
                    ++count;
                }
                d.contiguous = count == 0 || last - first + 1 == count;
                d.lowPage = count ? first : 0;
                d.pageCount = count;
                f(d);
                break;
            }
            case Decode::EntryBank:
                f(EntryBankDecoder{field, Paged{&plan, size, false}, plan.entryBanks.data(),
                                   plan.entryMapped.data(), p.layout.bankAt, p.allOnes});
                break;
            case Decode::Bus: f(BusDecoder{field, &plan, size, p.allOnes}); break;
        }
    }

    // The targets of count entries from offset; false when one has none.
    template <typename D>
    bool Targets(const Pass& p, const D& d, uint64_t offset, uint32_t count,
                 std::vector<uint64_t>& targets) const {
        targets.resize(count);
        uint8_t window;
        for (uint32_t k = 0; k < count; ++k) {
            int64_t t = kNone;
            if (!p.split) {
                t = d(bytes + offset + uint64_t{k} * p.layout.size, window);
            } else if constexpr (SplitDecoder<D>) {
                t = d.Pointer(SplitPointer(bytes[offset + count + k], bytes[offset + k]), window);
            }
            if (t == kNone) return false;
            targets[k] = static_cast<uint64_t>(t);
        }
        return true;
    }

    // A run found by a pass, with its targets: trimmed, checked, scored and
    // offered.
    void Consider(Worker& w, const Pass& p, uint16_t passIndex, uint32_t segment, uint64_t offset,
                  uint32_t count, uint8_t window, const uint64_t* t) const {
        uint32_t rising = 0;
        uint64_t low = t[0], high = t[0];
        for (uint32_t k = 1; k < count; ++k) {
            rising += t[k] > t[k - 1];
            low = std::min(low, t[k]);
            high = std::max(high, t[k]);
        }
        if (!p.split) {
            // An entry just before or after a rising table that does not
            // rise with it is no part of it.
            uint32_t first = 0, last = count - 1;
            auto mostlyRising = [&](uint32_t a, uint32_t b) { return rising * 4 >= (b - a) * 3; };
            while (last - first + 1 > minCount) {
                if (t[first] >= t[first + 1] && mostlyRising(first + 1, last)) ++first;
                else if (t[last] <= t[last - 1] && mostlyRising(first, last - 1)) --last;
                else break;
            }
            if (first > 0 || last + 1 < count) {
                offset += uint64_t{first} * p.layout.size;
                count = last - first + 1;
                t += first;
                low = *std::min_element(t, t + count);
                high = *std::max_element(t, t + count);
            }
        }
        ++w.found;
        ++w.unreported;
        Measures m;
        m.space = p.space;
        m.bankSpan = p.plan->bankSpan;
        // A first bound from order and place alone, before a closer look.
        const uint32_t threshold = Threshold(w);
        if (threshold > 0) {
            if (threshold != w.boundFor) {
                w.boundFor = threshold;
                w.leastEvidence = EvidenceFor(threshold);
            }
            m.count = count;
            m.descents = count - 1 - rising;
            m.low = low;
            m.high = high;
            if (EvidenceAbove(m) < w.leastEvidence) return;
        }
        MeasureOrder(t, count, offset, EndOf(p, offset, count), m);
        if (!p.split) {
            const uint64_t next = EndOf(p, offset, count);
            if (file.Contains(next, p.layout.size)) {
                const uint32_t after = p.layout.Pointer().Read(bytes + next);
                if (after == 0 || after == p.allOnes) m.terminator = after;
            }
        }
        if (threshold > 0 && Bound(m) * 1e6 < threshold) return;
        MeasureGaps(t, count, w.sorted, m);
        // Not all one value, and a few distinct places.
        if (m.distinct < std::min<uint32_t>(3, count) || m.distinct < 2) return;
        Found f;
        f.count = count;
        f.offset = offset;
        f.segment = segment;
        f.pass = passIndex;
        f.window = window;
        f.terminated = m.terminator.has_value();
        f.fine = static_cast<uint32_t>(std::lround(FullScore(m) * 1e6));
        Offer(w, f);
    }

    // Runs of entries whose targets all land inside. First a cheap look at
    // every position: whether its entry may land inside at all; then only
    // the stretches where kMarked such entries follow each other in one
    // phase of the layout's step are read in full.
    template <typename D>
    void Walk(Worker& w, const Pass& p, uint16_t passIndex, uint32_t segment, const D& d,
              uint64_t begin, uint64_t end) const {
        const uint32_t stride = p.layout.size;
        const uint64_t stop = size >= stride ? std::min(end, size - stride + 1) : begin;
        const uint32_t marked = std::min(minCount, kMarked);
        const uint64_t ahead = uint64_t{marked - 1} * stride;
        std::vector<uint8_t>& maybe = w.maybe;
        const uint64_t chunkMost = std::min(kChunk, stop > begin ? stop - begin : 0);
        maybe.assign(chunkMost + ahead + 8, 0);
        std::vector<uint64_t> covered(stride, begin);  // per phase: read up to here
        uint64_t leastCovered = begin;
        for (uint64_t chunk = begin; chunk < stop; chunk += kChunk) {
            const uint64_t chunkEnd = std::min(stop, chunk + kChunk);
            const uint64_t lookEnd = std::min(stop, chunkEnd + ahead);
            d.MaybeRun(bytes + chunk, maybe.data(), lookEnd - chunk);
            std::fill(maybe.begin() + (lookEnd - chunk), maybe.end(), 0);
            // Eight positions at a time: where marked entries in a row begin.
            for (uint64_t i = chunk; i < chunkEnd; i += 8) {
                // Every phase read past here already (a dense map).
                if (i + 8 <= leastCovered) continue;
                const uint8_t* at = maybe.data() + (i - chunk);
                uint64_t row;
                std::memcpy(&row, at, 8);
                for (uint32_t k = 1; k < marked && row; ++k) {
                    uint64_t next;
                    std::memcpy(&next, at + uint64_t{k} * stride, 8);
                    row &= next;
                }
                if (!row) continue;
                const uint32_t phaseOfI = static_cast<uint32_t>((i - begin) % stride);
                for (; row; row = WithoutByte(row, FirstByte(row))) {
                    const uint32_t k = FirstByte(row);
                    const uint64_t q = i + k;
                    if (q >= chunkEnd) break;
                    uint32_t phase = phaseOfI + k;
                    while (phase >= stride) phase -= stride;
                    uint64_t& done = covered[phase];
                    if (q < done) continue;
                    done = ReadStretch(w, p, passIndex, segment, d, q, stop);
                    leastCovered = *std::min_element(covered.begin(), covered.end());
                }
            }
            Report(chunkEnd - chunk, w);
        }
        if (stop < end) Report(end - std::max(stop, begin), w);
    }

    // From q on in steps of the layout: the runs, up to the first entry
    // that cannot land inside. Gives where it stopped.
    template <typename D>
    uint64_t ReadStretch(Worker& w, const Pass& p, uint16_t passIndex, uint32_t segment,
                         const D& d, uint64_t q, uint64_t stop) const {
        const uint32_t stride = p.layout.size;
        const uint64_t gap = p.gapLimit;
        std::vector<uint64_t>& run = w.targets;
        uint64_t start = q, last = 0;
        uint32_t count = 0;
        uint8_t runWindow = 0;
        uint64_t i = q;
        for (; i < stop; i += stride) {
            uint8_t window = 0;
            const int64_t t = d(bytes + i, window);
            const uint64_t u = static_cast<uint64_t>(t);
            const uint64_t apart = u > last ? u - last : last - u;
            const bool on = (t != kNone) & (count != 0) & (window == runWindow) & (apart < gap) &
                            (count < kMaxTableEntries);
            if (!on) {
                if (count >= minCount)
                    Consider(w, p, passIndex, segment, start, count, runWindow, run.data());
                count = 0;
                if (t == kNone) {
                    if (!d.Maybe(bytes + i)) break;
                    continue;
                }
                start = i;
                runWindow = window;
            }
            if (count == run.size()) run.resize(std::max<size_t>(64, run.size() * 2));
            run[count++] = u;
            last = u;
        }
        if (count >= minCount)
            Consider(w, p, passIndex, segment, start, count, runWindow, run.data());
        return i;
    }

    // Split tables: the high bytes are a chain of bytes inside the window,
    // each near the one before; the low bytes lie just before them.
    template <typename D>
    void WalkSplit(Worker& w, const Pass& p, uint16_t passIndex, uint32_t segment, const D& d,
                   uint64_t begin, uint64_t end) const {
        bool inside[256];
        for (uint32_t h = 0; h < 256; ++h) {
            inside[h] = false;
            uint8_t window;
            // Any of a few low bytes tells whether the page is mapped.
            for (uint32_t low : {0x01u, 0x80u, 0xFEu})
                inside[h] = inside[h] || d.Pointer(h << 8 | low, window) != kNone;
        }

        w.targets.resize(kSplitMost);
        auto chain = [&](uint64_t from, uint64_t to) {
            const uint64_t length = to - from;
            if (length < minCount) return;
            const uint32_t most = static_cast<uint32_t>(std::min<uint64_t>(length, kSplitMost));
            for (uint32_t n = minCount; n <= most; ++n) {
                for (uint64_t s = std::max(from, begin + n); s + n <= to; ++s) {
                    const uint64_t lo = s - n;
                    uint64_t last = 0;
                    uint8_t window, first = 0;
                    uint32_t k = 0;
                    for (; k < n; ++k) {
                        const uint32_t pointer = SplitPointer(bytes[s + k], bytes[lo + k]);
                        const int64_t t = d.Pointer(pointer, window);
                        if (t == kNone) break;
                        const uint64_t u = static_cast<uint64_t>(t);
                        if (k == 0) first = window;
                        else if (window != first || (u > last ? u - last : last - u) >= p.gapLimit)
                            break;
                        last = u;
                        w.targets[k] = u;
                    }
                    if (k == n) Consider(w, p, passIndex, segment, lo, n, first, w.targets.data());
                }
            }
        };

        // The chains in [from, to): high bytes inside the window, each near
        // the one before, not too many equal in a row.
        auto chains = [&](uint64_t from, uint64_t to) {
            uint32_t same = 0;
            for (uint64_t j = from; j < to; ++j) {
                const uint32_t b = bytes[j];
                if (!inside[b]) {
                    chain(from, j);
                    from = j + 1;
                    same = 0;
                    continue;
                }
                if (j > from) {
                    const uint32_t before = bytes[j - 1];
                    same = b == before ? same + 1 : 0;
                    const uint32_t step = b > before ? b - before : before - b;
                    if (step > kHighStep || same >= kSameHighMost) {
                        chain(from, j);
                        from = j;
                        same = 0;
                    }
                }
            }
            chain(from, to);
        };

        // A first look at every byte: whether it links to the next (both
        // inside, near each other); chains are read in full only where
        // enough links follow each other.
        uint32_t lowPage = 256, pages = 0;
        for (uint32_t h = 0; h < 256; ++h) {
            if (!inside[h]) continue;
            lowPage = std::min(lowPage, h);
            ++pages;
        }
        const bool contiguous = pages == 0 || inside[lowPage + pages - 1];
        const uint32_t links = std::min(minCount, kMarked) - 1;
        std::vector<uint8_t>& link = w.maybe;
        link.assign(std::min(kChunk, end - begin) + links + 8, 0);
        uint64_t covered = begin;
        for (uint64_t chunk = begin; chunk < end; chunk += kChunk) {
            const uint64_t chunkEnd = std::min(end, chunk + kChunk);
            const uint64_t lookEnd = std::min(end - 1, chunkEnd + links);  // links of j to j + 1
            const uint64_t n = lookEnd > chunk ? lookEnd - chunk : 0;
            size_t j = 0;
            if (contiguous && pages > 0) {
                const Lanes base = Lanes{} + static_cast<uint8_t>(lowPage);
                const Lanes span = Lanes{} + static_cast<uint8_t>(pages - 1);
                const Lanes step = Lanes{} + static_cast<uint8_t>(kHighStep);
                for (; j + 16 <= n; j += 16) {
                    Lanes a, b;
                    std::memcpy(&a, bytes + chunk + j, 16);
                    std::memcpy(&b, bytes + chunk + j + 1, 16);
                    const Lanes ok = (Lanes)(a - base <= span) & (Lanes)(b - base <= span) &
                                     (Lanes)(b - a + step <= step + step) & 1;
                    std::memcpy(link.data() + j, &ok, 16);
                }
            }
            for (; j < n; ++j) {
                const uint32_t a = bytes[chunk + j], b = bytes[chunk + j + 1];
                link[j] = inside[a] & inside[b] & ((a > b ? a - b : b - a) <= kHighStep);
            }
            std::fill(link.begin() + n, link.end(), 0);
            for (uint64_t i = chunk; i < chunkEnd; i += 8) {
                const uint8_t* at = link.data() + (i - chunk);
                uint64_t row;
                std::memcpy(&row, at, 8);
                for (uint32_t k = 1; k < links && row; ++k) {
                    uint64_t next;
                    std::memcpy(&next, at + k, 8);
                    row &= next;
                }
                for (; row; row = WithoutByte(row, FirstByte(row))) {
                    const uint64_t q = i + FirstByte(row);
                    if (q >= chunkEnd) break;
                    if (q < covered) continue;
                    // The links from q on, then the chains among them.
                    uint64_t e = q;
                    while (e + 1 < end && Linked(inside, e)) ++e;
                    chains(q, e + 1);
                    covered = e + 1;
                }
            }
            Report(chunkEnd - chunk, w);
        }
    }

    // Whether the byte at j links to the next as a split table's high
    // bytes do.
    bool Linked(const bool* inside, uint64_t j) const {
        const uint32_t a = bytes[j], b = bytes[j + 1];
        return inside[a] && inside[b] && (a > b ? a - b : b - a) <= kHighStep;
    }

    void Report(uint64_t done, Worker& w) const {
        if (!progress) return;
        progress->bytesDone.fetch_add(done, std::memory_order_relaxed);
        progress->found.fetch_add(w.unreported, std::memory_order_relaxed);
        w.unreported = 0;
    }

    void RunPass(Worker& w, uint16_t index) const {
        const Pass& p = passes[index];
        for (const Stretch& s : StretchesOf(p, passes, size)) {
            WithDecoder(p, s.segment, [&](const auto& d) {
                if (!p.split) Walk(w, p, index, s.segment, d, s.begin, s.end);
                else if constexpr (SplitDecoder<std::decay_t<decltype(d)>>)
                    WalkSplit(w, p, index, s.segment, d, s.begin, s.end);
            });
        }
        if (progress) progress->passesDone.fetch_add(1, std::memory_order_relaxed);
    }
};

}  // namespace

void FindRuns(const RunContext& context, Worker& w, uint16_t pass) {
    Scanner{context}.RunPass(w, pass);
}

void ReportFound(const RunContext& context, Worker& w) { Scanner{context}.Report(0, w); }

bool ReadTargets(const RunContext& context, const Pass& p, uint32_t segment, uint64_t offset,
                 uint32_t count, std::vector<uint64_t>& targets) {
    const Scanner sc{context};
    bool read = false;
    sc.WithDecoder(p, segment,
                   [&](const auto& d) { read = sc.Targets(p, d, offset, count, targets); });
    return read;
}

}  // namespace tc::scan
