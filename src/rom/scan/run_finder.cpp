#include "rom/scan/run_finder.h"

#include <algorithm>
#include <cstdlib>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rom/scan/entry_decoders.h"
#include "rom/scan/run_splitter.h"
#include "rom/table_reader.h"

namespace tc::scan {

namespace {

// Split tables are indexed by one byte, so they have at most 256 entries;
// the high bytes of neighbouring entries differ by at most kHighStep
// (targets within 8 KB of each other); more than kSameHighMost equal high
// bytes in a row are filler.
constexpr uint32_t kSplitMost = 256;
constexpr uint32_t kSameHighMost = 8;
// So many entries in a row with one target are filler: a run ends there.
constexpr uint32_t kSameMost = 8;

// Positions walked between two progress updates.
constexpr uint64_t kChunk = 1 << 16;
// A stretch is read in full where this many entries in a row may land
// inside, each near the one before (fewer when --min-count asks for
// fewer); a record stride in a large file asks for more, as its tables
// must be longer to tell anything there.
constexpr uint32_t kMarked = 4, kMarkedRecord = 6;
// Files up to this size are looked at more loosely: a table in no order
// may still tell something there.
constexpr uint64_t kSmallFile = 1 << 20;
// The pieces of one run, at most.
constexpr uint32_t kMostPieces = 64;
// The bytes around a table whose pointers show how close together the
// bytes there land by themselves, and the places of no particular kind
// they are weighed with.
constexpr uint64_t kAround = 512;
constexpr double kUniformWeight = 64;
// Below this share of places that may land, the links are worked out from
// each of them; below kRowsLanding of places where enough may land in a
// row, from rows of them.
constexpr double kFewLanding = 1.0 / 32, kRowsLanding = 1.0 / 8;

// The first of eight bytes loaded into a word that is not zero, counted in
// memory order.
constexpr bool kLittle = std::endian::native == std::endian::little;
inline uint32_t FirstByte(uint64_t word) {
    return static_cast<uint32_t>(kLittle ? std::countr_zero(word) : std::countl_zero(word)) / 8;
}
inline uint64_t WithoutByte(uint64_t word, uint32_t k) {
    return word & ~(uint64_t{0xFF} << 8 * (kLittle ? k : 7 - k));
}

// How near the keys of two neighbouring entries must be for the cheap
// look (entry_decoders.h): rising by at most rise, falling by at most
// fall; equal keys only where a key is coarser than a target.
struct Near {
    uint16_t rise, fall;
    bool equal;
};

// In a small file anything near, either way; in a large one, where
// chance puts more runs than can be read, rising only, and closer.
Near NearFor(const Pass& p, uint64_t size) {
    const bool small = size <= kSmallFile;
    if (p.decode == Decode::EntryBank)
        return small ? Near{0x400, 0x400, true} : Near{0x200, 0, true};
    if (p.layout.WidePointer()) return small ? Near{0x4000, 0x4000, true} : Near{0x4000, 0, true};
    return small ? Near{0x4000, 0x4000, false} : Near{0x2000, 0, false};
}

// A terminator just after a table's entries at end: 0 or all ones where
// the next pointer would be. Where the entry after it is all that same
// byte too, it is filler as much as an end.
void MeasureTerminator(const Pass& p, const GameFile& file, const uint8_t* bytes, uint64_t end,
                       Measures& m) {
    if (p.split || !file.Contains(end, p.layout.size)) return;
    const uint32_t after = p.layout.Pointer().Read(bytes + end);
    if (after != 0 && after != p.allOnes) return;
    m.terminator = after;
    const uint64_t span = 2 * uint64_t{p.layout.size};
    if (!file.Contains(end, span)) return;
    m.terminatorInFiller = std::all_of(bytes + end, bytes + end + span,
                                       [&](uint8_t b) { return b == bytes[end]; });
}

inline bool Close(const Near& near, uint16_t a, uint16_t b) {
    const uint16_t up = static_cast<uint16_t>(b - a), down = static_cast<uint16_t>(a - b);
    return (up <= near.rise || down <= near.fall) && (near.equal || up != 0);
}

// links[i] for i in [0, n): the entries at i and i + stride may both land
// and their keys lie near.
void Links(const uint8_t* ok, const uint16_t* key, uint32_t stride, const Near& near, uint8_t* links,
           size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i rise = _mm_set1_epi16(static_cast<short>(near.rise));
    const __m128i fall = _mm_set1_epi16(static_cast<short>(near.fall));
    const __m128i zero = _mm_setzero_si128();
    // up <= rise: nothing left of up less rise, saturating.
    auto close = [&](const uint16_t* a, const uint16_t* b) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i up = _mm_sub_epi16(y, x), down = _mm_sub_epi16(x, y);
        __m128i c = _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(up, rise), zero),
                                 _mm_cmpeq_epi16(_mm_subs_epu16(down, fall), zero));
        if (!near.equal) c = _mm_andnot_si128(_mm_cmpeq_epi16(up, zero), c);
        return c;
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i c = _mm_packs_epi16(close(key + i, key + i + stride),
                                          close(key + i + 8, key + i + 8 + stride));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ok + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ok + i + stride));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(links + i),
                         _mm_and_si128(_mm_and_si128(a, b), c));
    }
#endif
    for (; i < n; ++i) links[i] = ok[i] & ok[i + stride] & Close(near, key[i], key[i + stride]);
}

// The walking of one group, with the context every thread shares.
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
    bool Full(const Worker& w) const { return w.pool.size() >= poolSize; }
    double Threshold(const Worker& w) const { return w.pool.front().rank; }

    // Calls f with the pass's decoder for segment.
    template <typename F>
    void WithDecoder(const Pass& p, uint32_t segment, F&& f) const {
        const MapPlan& plan = *p.plan;
        const PointerField field = p.layout.Pointer();
        switch (p.decode) {
            case Decode::Plain: f(PlainDecoder{field, size, p.allOnes, plan.shift}); break;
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
                                   plan.entryMapped.data(), p.layout.bankAt, p.allOnes,
                                   plan.bankAdd});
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

    // One piece: bounded, measured, scored and offered.
    void Score(Worker& w, const Pass& p, uint16_t passIndex, uint32_t segment, uint64_t runOffset,
               uint32_t runCount, uint32_t first, uint32_t count, uint8_t window,
               const uint64_t* t) const {
        const uint64_t offset = runOffset + uint64_t{first} * p.layout.size;
        t += first;
        const double look = p.lookElsewhere;
        Measures m;
        m.space = p.space;
        m.bankSpan = p.plan->bankSpan;
        m.lookElsewhere = look;
        m.stepBits = p.stepBits;
        // A first bound from order and place alone, before a closer look.
        const bool full = Full(w);
        if (full) {
            const double threshold = Threshold(w);
            if (threshold != w.boundFor || look != w.boundLook) {
                w.boundFor = threshold;
                w.boundLook = look;
                w.leastEvidence = EvidenceFor(threshold, look);
            }
            uint32_t rising = 0;
            uint64_t low = t[0], high = t[0];
            for (uint32_t k = 1; k < count; ++k) {
                rising += t[k] > t[k - 1];
                low = std::min(low, t[k]);
                high = std::max(high, t[k]);
            }
            m.count = count;
            m.descents = count - 1 - rising;
            m.low = low;
            m.high = high;
            // The bound for the first record stride met holds for every
            // one: each gives up the same.
            if (EvidenceAbove(m) < w.leastEvidence) return;
        }
        const uint64_t end = EndOf(p, offset, count);
        MeasureOrder(t, count, offset, end, m);
        MeasureTerminator(p, file, bytes, end, m);
        if (full && Bound(m) < Threshold(w)) return;
        MeasureGaps(t, count, w.sorted, m);
        if (!Distinct(m)) return;
        Found f;
        f.count = count;
        f.offset = offset;
        f.runOffset = runOffset;
        f.runCount = runCount;
        f.segment = segment;
        f.pass = passIndex;
        f.window = window;
        f.terminated = m.terminator.has_value();
        f.rank = FullScore(m);
        f.evidence = NetEvidence(m);
        Offer(w, f);
    }

    // A run found by a pass, with its targets: cut into the pieces the
    // data says, each scored and offered.
    void Consider(Worker& w, const Pass& p, uint16_t passIndex, uint32_t segment, uint64_t offset,
                  uint32_t count, uint8_t window, const uint64_t* t) const {
        ++w.found;
        ++w.unreported;
        if (p.split) {
            Score(w, p, passIndex, segment, offset, count, 0, count, window, t);
            return;
        }
        SplitRules rules;
        rules.minCount = minCount;
        rules.most = kMostPieces;
        for (const RunPiece& piece : SplitRun({t, count}, rules)) {
            // Two tables, one after the other: each is a piece of its own.
            if (HoldsTwoTables({t + piece.first, piece.count}, minCount)) continue;
            Score(w, p, passIndex, segment, offset, count, piece.first, piece.count, window, t);
        }
    }

    // The group's passes: each stride with what it looks for and where
    // each phase of it has been read up to.
    struct Stride {
        uint16_t pass;
        uint32_t size;
        uint32_t links;      // neighbours in a row that must be near
        uint64_t stop;       // no entry starts here or later
        std::vector<uint64_t> covered;  // per phase: read up to here
    };

    // Runs of entries whose targets all land inside. First a cheap look at
    // every position: whether its entry may land inside at all, and where;
    // then, for each stride of the group, only the stretches where enough
    // entries in a row may land near each other are read in full.
    template <typename D>
    void Walk(Worker& w, const PassGroup& g, uint32_t segment, const D& d, uint64_t begin,
              uint64_t end) const {
        const Pass& base = passes[g.passes[0]];
        const Near near = NearFor(base, size);
        const bool small = size <= kSmallFile;
        std::vector<Stride> strides;
        uint64_t ahead = 0, stopMost = begin;
        for (uint16_t index : g.passes) {
            const Pass& p = passes[index];
            Stride s;
            s.pass = index;
            s.size = p.layout.size;
            const uint32_t marked = std::min(minCount, kMarked);
            s.links = std::max<uint32_t>(p.record && !small ? kMarkedRecord : marked, 2) - 1;
            s.stop = size >= s.size ? std::min(end, size - s.size + 1) : begin;
            s.stop = std::max(s.stop, begin);
            s.covered.assign(s.size, begin);
            ahead = std::max(ahead, uint64_t{s.links} * s.size + 8);
            stopMost = std::max(stopMost, s.stop);
            strides.push_back(std::move(s));
        }
        // The cheap look reads the pointer field only: the base layout's
        // entry is the smallest of the group.
        const uint64_t lookStop =
            size >= base.layout.size ? std::min(end + ahead, size - base.layout.size + 1) : begin;
        const uint64_t chunkMost = std::min(kChunk, stopMost > begin ? stopMost - begin : 0);
        w.maybe.assign(chunkMost + ahead + 8, 0);
        w.keys.assign(chunkMost + ahead + 8, 0);
        w.links.assign(chunkMost + ahead + 8, 0);
        uint8_t* ok = w.maybe.data();
        uint16_t* key = w.keys.data();
        uint8_t* links = w.links.data();
        for (uint64_t chunk = begin; chunk < stopMost; chunk += kChunk) {
            const uint64_t chunkEnd = std::min(stopMost, chunk + kChunk);
            const uint64_t lookEnd = std::max(chunk, std::min(lookStop, chunkEnd + ahead));
            const uint64_t n = lookEnd - chunk;
            d.Look(bytes + chunk, ok, key, n);
            std::fill(ok + n, ok + w.maybe.size(), 0);
            // Where few entries may land, the links are worked out only
            // where enough of them in a row may; where hardly any, only
            // from each of those.
            uint64_t landing = 0;
            for (uint64_t i = 0; i + 8 <= n; i += 8) {
                uint64_t word;
                std::memcpy(&word, ok + i, 8);
                landing += word * 0x0101010101010101ull >> 56;
            }
            const double density = n ? static_cast<double>(landing) / static_cast<double>(n) : 0;
            std::vector<uint32_t>& list = w.landing;
            list.clear();
            if (density < kFewLanding)
                for (uint64_t i = 0; i < n; ++i)
                    if (ok[i]) list.push_back(static_cast<uint32_t>(i));
            for (Stride& s : strides) {
                if (chunk >= s.stop) continue;
                const uint64_t last = std::min(s.stop, chunkEnd);
                if (density < kFewLanding) {
                    MarkFew(w, s, segment, d, near, chunk, last, ok, key, list);
                    continue;
                }
                if (std::pow(density, s.links + 1) < kRowsLanding) {
                    MarkSparse(w, s, segment, d, near, chunk, last, ok, key);
                    continue;
                }
                // Links from every position whose stride reaches inside
                // what was looked at.
                const uint64_t linkCount =
                    std::min<uint64_t>(last - chunk + uint64_t{s.links} * s.size, n > s.size ? n - s.size : 0);
                Links(ok, key, s.size, near, links, linkCount);
                std::fill(links + linkCount, links + w.links.size(), 0);
                Mark(w, s, segment, d, chunk, last, links);
            }
            Report((chunkEnd - chunk) * strides.size(), w);
        }
        if (stopMost < end) Report((end - std::max(stopMost, begin)) * strides.size(), w);
    }

    // The runs of one stride that the links mark in [chunk, last): where
    // s.links links in a row begin.
    template <typename D>
    void Mark(Worker& w, Stride& s, uint32_t segment, const D& d, uint64_t chunk, uint64_t last,
              const uint8_t* links) const {
        const Pass& p = passes[s.pass];
        for (uint64_t i = chunk; i < last; i += 8) {
            const uint8_t* at = links + (i - chunk);
            uint64_t row;
            std::memcpy(&row, at, 8);
            for (uint32_t k = 1; k < s.links && row; ++k) {
                uint64_t next;
                std::memcpy(&next, at + uint64_t{k} * s.size, 8);
                row &= next;
            }
            for (; row; row = WithoutByte(row, FirstByte(row))) {
                const uint64_t q = i + FirstByte(row);
                if (q >= last) break;
                uint64_t& done = s.covered[q % s.size];
                if (q < done) continue;
                done = ReadRun(w, p, s.pass, segment, d, q, done, s.stop);
            }
        }
    }

    // As Mark, where hardly any entry may land: from each that may.
    template <typename D>
    void MarkFew(Worker& w, Stride& s, uint32_t segment, const D& d, const Near& near,
                 uint64_t chunk, uint64_t last, const uint8_t* ok, const uint16_t* key,
                 const std::vector<uint32_t>& list) const {
        const Pass& p = passes[s.pass];
        for (uint32_t at : list) {
            const uint64_t q = chunk + at;
            if (q >= last) break;
            bool linked = true;
            for (uint32_t k = 0; k < s.links && linked; ++k) {
                const uint64_t a = at + uint64_t{k} * s.size, b = a + s.size;
                linked = ok[b] && Close(near, key[a], key[b]);
            }
            if (!linked) continue;
            uint64_t& done = s.covered[q % s.size];
            if (q < done) continue;
            done = ReadRun(w, p, s.pass, segment, d, q, done, s.stop);
        }
    }

    // As Mark, where few entries may land: rows of entries that may, and
    // of those, the keys looked at one by one.
    template <typename D>
    void MarkSparse(Worker& w, Stride& s, uint32_t segment, const D& d, const Near& near,
                    uint64_t chunk, uint64_t last, const uint8_t* ok, const uint16_t* key) const {
        const Pass& p = passes[s.pass];
        for (uint64_t i = chunk; i < last; i += 8) {
            const uint8_t* at = ok + (i - chunk);
            uint64_t row;
            std::memcpy(&row, at, 8);
            for (uint32_t k = 1; k <= s.links && row; ++k) {
                uint64_t next;
                std::memcpy(&next, at + uint64_t{k} * s.size, 8);
                row &= next;
            }
            for (; row; row = WithoutByte(row, FirstByte(row))) {
                const uint64_t q = i + FirstByte(row);
                if (q >= last) break;
                const uint16_t* k0 = key + (q - chunk);
                bool linked = true;
                for (uint32_t k = 0; k < s.links && linked; ++k)
                    linked = Close(near, k0[uint64_t{k} * s.size], k0[uint64_t{k + 1} * s.size]);
                if (!linked) continue;
                uint64_t& done = s.covered[q % s.size];
                if (q < done) continue;
                done = ReadRun(w, p, s.pass, segment, d, q, done, s.stop);
            }
        }
    }

    // The run through the entry at q, in steps of the layout: from its
    // first entry (not before floor) to its last, considered. Gives the
    // entry that ended it, where the next may begin.
    template <typename D>
    uint64_t ReadRun(Worker& w, const Pass& p, uint16_t passIndex, uint32_t segment, const D& d,
                     uint64_t q, uint64_t floor, uint64_t stop) const {
        const uint32_t stride = p.layout.size;
        const uint64_t gap = p.gapLimit;
        auto apart = [](uint64_t a, uint64_t b) { return a > b ? a - b : b - a; };
        uint8_t window = 0;
        const int64_t at = d(bytes + q, window);
        if (at == kNone) return q + stride;
        uint64_t from = q, next = static_cast<uint64_t>(at);
        while (from >= floor + stride) {
            uint8_t before = 0;
            const int64_t t = d(bytes + from - stride, before);
            if (t == kNone || before != window || apart(static_cast<uint64_t>(t), next) >= gap) break;
            from -= stride;
            next = static_cast<uint64_t>(t);
        }
        std::vector<uint64_t>& run = w.targets;
        uint32_t count = 0, same = 0;
        uint64_t i = from, last = 0;
        for (; i < stop && count < kMaxTableEntries; i += stride) {
            uint8_t here = 0;
            const int64_t t = d(bytes + i, here);
            const uint64_t u = static_cast<uint64_t>(t);
            if (t == kNone) break;
            if (count) {
                same = u == last ? same + 1 : 0;
                if (here != window || apart(u, last) >= gap || same + 1 >= kSameMost) break;
            }
            if (count == run.size()) run.resize(std::max<size_t>(64, run.size() * 2));
            run[count++] = u;
            last = u;
        }
        if (count >= minCount) Consider(w, p, passIndex, segment, from, count, window, run.data());
        return std::max(i, q + stride);
    }

    // Split tables: the high bytes are a chain of bytes inside the window,
    // each near the one before; the low bytes lie just before them. A
    // table starts where the chain starts or ends where it ends: chance
    // continues a chain a byte or two, which the score weighs.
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

        std::vector<uint64_t> targets(kSplitMost);
        auto table = [&](uint64_t s, uint32_t n) {
            const uint64_t lo = s - n;
            uint64_t last = 0;
            uint8_t window, first = 0;
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t pointer = SplitPointer(bytes[s + k], bytes[lo + k]);
                const int64_t t = d.Pointer(pointer, window);
                if (t == kNone) return;
                const uint64_t u = static_cast<uint64_t>(t);
                if (k == 0) first = window;
                else if (window != first || (u > last ? u - last : last - u) >= p.gapLimit)
                    return;
                last = u;
                targets[k] = u;
            }
            Consider(w, p, passIndex, segment, lo, n, first, targets.data());
        };
        auto chain = [&](uint64_t from, uint64_t to) {
            const uint64_t length = to - from;
            if (length < minCount) return;
            const uint32_t most = static_cast<uint32_t>(std::min<uint64_t>(length, kSplitMost));
            for (uint32_t n = minCount; n <= most; ++n) {
                const uint64_t least = std::max(from, begin + n);
                if (least + n > to) continue;
                table(least, n);
                if (to - n != least) table(to - n, n);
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

    // The share of the pointers read at every byte around [begin, end)
    // (the table's own and those of its neighbours aside) that land within
    // the targets' low and high: as the bytes there fall, weighed with
    // kUniformWeight places that fall anywhere in the space.
    double Around(const Pass& p, uint32_t segment, uint64_t begin, uint64_t end,
                  const Measures& m) const {
        const uint32_t stride = p.layout.size;
        const uint64_t nearFrom = begin >= stride ? begin - stride : 0, nearTo = end + stride;
        const uint64_t from = nearFrom > kAround ? nearFrom - kAround : 0;
        const uint64_t to = std::min(size >= stride ? size - stride + 1 : 0, nearTo + kAround);
        uint64_t landed = 0, within = 0;
        WithDecoder(p, segment, [&](const auto& d) {
            uint8_t window;
            for (uint64_t i = from; i < to; ++i) {
                if (i == nearFrom) i = std::max(i, nearTo);
                if (i >= to) break;
                const int64_t t = d(bytes + i, window);
                if (t == kNone) continue;
                ++landed;
                within += static_cast<uint64_t>(t) >= m.low && static_cast<uint64_t>(t) <= m.high;
            }
        });
        const double uniform = static_cast<double>(m.high - m.low + 1) / static_cast<double>(m.space);
        return (static_cast<double>(within) + kUniformWeight * uniform) /
               (static_cast<double>(landed) + kUniformWeight);
    }

    void Report(uint64_t done, Worker& w) const {
        if (!progress) return;
        progress->bytesDone.fetch_add(done, std::memory_order_relaxed);
        progress->found.fetch_add(w.unreported, std::memory_order_relaxed);
        w.unreported = 0;
    }

    void RunGroup(Worker& w, uint16_t index) const {
        const PassGroup& g = groups[index];
        const Pass& p = passes[g.passes[0]];
        for (const Stretch& s : StretchesOf(p, passes, size)) {
            WithDecoder(p, s.segment, [&](const auto& d) {
                if (!p.split) Walk(w, g, s.segment, d, s.begin, s.end);
                else if constexpr (SplitDecoder<std::decay_t<decltype(d)>>)
                    WalkSplit(w, p, g.passes[0], s.segment, d, s.begin, s.end);
            });
        }
        if (progress)
            progress->passesDone.fetch_add(static_cast<uint32_t>(g.passes.size()),
                                           std::memory_order_relaxed);
    }
};

}  // namespace

void FindRuns(const RunContext& context, Worker& w, uint16_t group) {
    Scanner{context}.RunGroup(w, group);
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

Measures MeasurePiece(const RunContext& context, const Pass& p, uint32_t segment, uint64_t offset,
                      uint32_t count, const uint64_t* t, double referenceBits,
                      std::vector<uint64_t>& sorted) {
    const Scanner sc{context};
    Measures m;
    m.space = p.space;
    m.bankSpan = p.plan->bankSpan;
    m.lookElsewhere = p.lookElsewhere;
    m.stepBits = p.stepBits;
    m.referenceBits = referenceBits;
    const uint64_t end = EndOf(p, offset, count);
    MeasureOrder(t, count, offset, end, m);
    MeasureTerminator(p, context.file, context.bytes, end, m);
    MeasureGaps(t, count, sorted, m);
    if (!p.split) m.share = sc.Around(p, segment, offset, end, m);
    return m;
}

}  // namespace tc::scan
