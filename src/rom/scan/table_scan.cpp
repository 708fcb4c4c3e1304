#include "rom/scan/table_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <map>
#include <memory>
#include <thread>

#include "rom/console_kind.h"
#include "rom/table_reader.h"
#include "text/numbers.h"

namespace tc {

namespace {

// A run is cut where a target lies this far or farther from the one
// before: a table's targets lie in one region.
constexpr uint64_t kGap16 = 0x8000;
constexpr uint64_t kGapBanked = 0x40000;
constexpr uint64_t kGapWide = 0x100000;
// Split tables are indexed by one byte, so they have at most 256 entries;
// the high bytes of neighbouring entries differ by at most kHighStep
// (targets within 8 KB of each other); more than kSameHighMost equal high
// bytes in a row are filler.
constexpr uint32_t kSplitMost = 256;
constexpr uint32_t kHighStep = 0x20;
constexpr uint32_t kSameHighMost = 8;
// Song data: a gap between sorted targets below kTiny bytes is no song,
// one below kSmall a short one.
constexpr uint64_t kTiny = 16, kSmall = 64;
// Positions walked between two progress updates.
constexpr uint64_t kChunk = 1 << 16;
// A stretch is read in full where this many entries in a row may land
// inside (fewer when --min-count asks for fewer).
constexpr uint32_t kMarked = 4;

constexpr uint8_t kNoWindow = 0xFF, kIrregular = 0xFE;
constexpr int64_t kNone = -1;

// Where the 256 pages of 16-bit pointers land for one bank: the page's
// first pointer at start[page] (offsets inside the file fit 32 bits)
// through window variant[page]. A page the map does not take whole
// (kIrregular) is looked up pointer by pointer.
struct PageMap {
    uint32_t start[256];  // file offset of the page's first pointer
    uint8_t variant[256];
    uint64_t first = UINT64_MAX, last = 0;  // the file offsets reached
};

// One map as scanned.
struct MapPlan {
    std::optional<AddressMap> map;    // none: plain offsets
    // The windows read in one pass (nes: each slice a bank size allows),
    // without a bank.
    std::vector<AddressMap> windows;
    uint32_t header = 0;
    bool headerGiven = false;
    std::optional<uint32_t> bank;     // the request's own bank
    std::string name;
    uint64_t bankSpan = 0x10000;      // the bytes one bank holds
    struct Segment {
        uint64_t begin, end;
        uint32_t bank;
        PageMap pages;
        // An earlier map reads this stretch just as this one does.
        const MapPlan* sameAs = nullptr;
    };
    // Entries without a bank of their own are read in the bank the table
    // lies in: the file's stretches, one a bank.
    std::vector<Segment> segments;
    // Entries that bring their bank: one page map a bank value, and their
    // windows together, for a look that stays in the cache.
    std::vector<PageMap> entryBanks;
    std::vector<uint8_t> entryMapped;
    // Bus addresses: how many 64 KB blocks from the start of each top
    // byte's addresses land inside the file.
    std::vector<uint16_t> busBlocks;
};

enum class Decode { Plain, FixedBank, EntryBank, Bus };

struct Pass {
    const MapPlan* plan = nullptr;
    EntryLayout layout;
    bool split = false;
    Decode decode = Decode::Plain;
    uint64_t gapLimit = kGap16;
    uint32_t allOnes = 0xFFFF;  // the terminator of the pointer's width, besides 0
    uint64_t space = 0x10000;   // where targets can land: a bank's window, or the file
};

// A candidate as the passes find it: enough to read it again.
struct Found {
    uint32_t fine = 0;  // the score in millionths
    uint32_t count = 0;
    uint64_t offset = 0;
    uint32_t segment = 0;
    uint16_t pass = 0;
    uint8_t window = 0;
    bool terminated = false;
};

// The order of the list: best first, then by place, so that a run gives
// the same list whatever thread found what.
bool Better(const Found& a, const Found& b) {
    if (a.fine != b.fine) return a.fine > b.fine;
    if (a.offset != b.offset) return a.offset < b.offset;
    if (a.pass != b.pass) return a.pass < b.pass;
    if (a.count != b.count) return a.count > b.count;
    if (a.segment != b.segment) return a.segment < b.segment;
    return a.window < b.window;
}

// --- Pages of a map ------------------------------------------------------

// The pointers a round reads as inside a fixed bank.
void FixedWindow(const AddressMap& map, uint32_t header, uint32_t& low, uint32_t& high) {
    MapSettings s;
    std::string unused;
    low = 0;
    high = 0xFFFF;
    if (map.Banked() && map.bank && ResolveMap(map, nullptr, header, s, unused)) {
        low = s.low;
        high = s.high;
    }
}

// Window w of the plan, in bank (fixed: the map's own bank, as a round
// reads it), with the pointers it takes.
struct Window {
    AddressMap map;
    uint32_t low = 0, high = 0xFFFF;
    uint32_t header = 0;
    uint32_t bank = 0;
    std::optional<uint64_t> Locate(uint32_t pointer) const {
        if (pointer < low || pointer > high) return std::nullopt;
        return LocatePointer(map, header, bank, pointer);
    }
};

Window WindowOf(const MapPlan& plan, size_t w, bool fixed, uint32_t bank) {
    Window win;
    win.map = plan.windows[w];
    win.header = plan.header;
    win.bank = bank;
    if (fixed) {
        win.map.bank = bank;
        FixedWindow(win.map, plan.header, win.low, win.high);
    }
    return win;
}

// The page map of a bank; pages that land wholly past the end of the file
// are no part of it.
PageMap BuildPages(const MapPlan& plan, bool fixed, uint32_t bank, uint64_t size) {
    PageMap pm;
    std::fill(std::begin(pm.variant), std::end(pm.variant), kNoWindow);
    std::fill(std::begin(pm.start), std::end(pm.start), 0);
    for (size_t w = 0; w < plan.windows.size(); ++w) {
        const Window win = WindowOf(plan, w, fixed, bank);
        auto seen = [&](const std::optional<uint64_t>& o) {
            if (!o) return;
            pm.first = std::min(pm.first, *o);
            pm.last = std::max(pm.last, *o);
        };
        // One page: both ends, and the middle to be sure of a page both
        // ends take.
        auto page = [&](uint32_t p) {
            if (pm.variant[p] != kNoWindow) return;
            const uint32_t lo = p << 8;
            const auto a = win.Locate(lo), b = win.Locate(lo | 0xFF);
            const auto mid = a || b ? win.Locate(lo | 0x80) : std::nullopt;
            seen(a), seen(mid), seen(b);
            if (a && mid && b && *mid == *a + 0x80 && *b == *a + 0xFF) {
                if (*a < size) {
                    pm.variant[p] = static_cast<uint8_t>(w);
                    pm.start[p] = static_cast<uint32_t>(*a);
                }
            } else if ((a && *a < size) || (mid && *mid < size) || (b && *b < size)) {
                pm.variant[p] = kIrregular;
            }
        };
        // Blocks of pages: windows start and end on their lines, and a
        // window's offsets rise with its pointers, so a block whose two
        // ends land nowhere inside has nothing in it, and one whose ends
        // and middle lie in line is taken whole; any other is halved.
        auto block = [&](auto& self, uint32_t first, uint32_t pages) -> void {
            if (pages == 1) return page(first);
            const uint32_t lo = first << 8, hi = lo + pages * 0x100 - 1, half = lo + pages * 0x80;
            const auto a = win.Locate(lo), b = win.Locate(hi);
            if ((!a || *a >= size) && (!b || *b >= size)) return;
            if (a && b && *b == *a + (hi - lo) && *b < size) {
                const auto mid = win.Locate(half);
                if (mid && *mid == *a + (half - lo)) {
                    seen(a), seen(b);
                    for (uint32_t p = first; p < first + pages; ++p) {
                        if (pm.variant[p] != kNoWindow) continue;
                        pm.variant[p] = static_cast<uint8_t>(w);
                        pm.start[p] = static_cast<uint32_t>(*a + uint64_t{p - first} * 0x100);
                    }
                    return;
                }
            }
            self(self, first, pages / 2);
            self(self, first + pages / 2, pages / 2);
        };
        const AddressMap& m = plan.windows[w];
        uint32_t blockPages = 0x40;  // 16 KB
        if (m.kind == MapKind::Nes)
            while (blockPages > 1 && ((m.window | m.size) & (blockPages * 0x100 - 1)))
                blockPages /= 2;
        const uint32_t lowPage = win.low >> 8, highPage = win.high >> 8;
        for (uint32_t p = lowPage; p <= highPage;) {
            if (p % blockPages == 0 && p + blockPages - 1 <= highPage) {
                block(block, p, blockPages);
                p += blockPages;
            } else {
                page(p++);
            }
        }
    }
    return pm;
}

// Whether two banks put every pointer in the same place.
bool SameReading(const PageMap& a, const PageMap& b) {
    for (uint32_t page = 0; page < 256; ++page) {
        const bool inA = a.variant[page] != kNoWindow, inB = b.variant[page] != kNoWindow;
        if (inA != inB || a.variant[page] == kIrregular || b.variant[page] == kIrregular) {
            if (inA || inB) return false;
            continue;
        }
        if (inA && a.start[page] != b.start[page]) return false;
    }
    return true;
}

// The banks a table may lie in, the usual name of each first.
std::vector<uint32_t> BankList(const MapPlan& plan, uint64_t size) {
    std::vector<uint32_t> banks;
    const AddressMap& m = plan.windows.front();
    const uint64_t data = size > plan.header ? size - plan.header : 0;
    auto range = [&](uint32_t from, uint32_t to) {
        for (uint32_t b = from; b <= to; ++b) banks.push_back(b);
    };
    switch (m.kind) {
        case MapKind::LoRom: range(0x00, 0x7F); break;
        case MapKind::HiRom: range(0xC0, 0xFF); break;
        case MapKind::ExHiRom:
            range(0xC0, 0xFF);
            range(0x40, 0x7D);
            break;
        case MapKind::GameBoy:
        case MapKind::Nes: {
            const uint64_t bankSize = m.kind == MapKind::Nes ? m.size : 0x4000;
            const uint64_t n = (data + bankSize - 1) / bankSize;
            for (uint64_t b = 0; b < n && b <= 0xFFFFFFFF; ++b)
                banks.push_back(static_cast<uint32_t>(b));
            break;
        }
        case MapKind::Gba:
        case MapKind::Genesis: break;
    }
    return banks;
}

void PlanSegments(MapPlan& plan, uint64_t size) {
    if (plan.bank) {
        plan.segments.push_back({0, size, *plan.bank, BuildPages(plan, true, *plan.bank, size)});
        return;
    }
    for (uint32_t bank : BankList(plan, size)) {
        // A bank that starts past the end of the file has nothing in it.
        AddressMap m = plan.windows.front();
        m.bank = bank;
        MapSettings settings;
        std::string unused;
        if (ResolveMap(m, nullptr, plan.header, settings, unused) &&
            uint64_t{settings.base} + settings.low - settings.strip >= size)
            continue;
        PageMap pm = BuildPages(plan, true, bank, size);
        if (pm.first >= size) continue;
        plan.segments.push_back({pm.first, std::min(pm.last + 1, size), bank, pm});
    }
    // Mirrors: a stretch belongs to the first bank that has it.
    std::stable_sort(plan.segments.begin(), plan.segments.end(),
                     [](const auto& a, const auto& b) { return a.begin < b.begin; });
    std::vector<MapPlan::Segment> kept;
    uint64_t covered = 0;
    for (auto& s : plan.segments) {
        s.begin = std::max(s.begin, covered);
        if (s.begin >= s.end) continue;
        covered = s.end;
        kept.push_back(std::move(s));
    }
    plan.segments = std::move(kept);
}

// The first of eight bytes loaded into a word that is not zero, counted in
// memory order.
constexpr bool kLittle = std::endian::native == std::endian::little;
inline uint32_t FirstByte(uint64_t word) {
    return static_cast<uint32_t>(kLittle ? std::countr_zero(word) : std::countl_zero(word)) / 8;
}
inline uint64_t WithoutByte(uint64_t word, uint32_t k) {
    return word & ~(uint64_t{0xFF} << 8 * (kLittle ? k : 7 - k));
}

// --- Reading entries -----------------------------------------------------

struct PointerField {
    uint32_t at, bytes;
    bool big;
    uint32_t Read(const uint8_t* entry) const {
        const uint8_t* p = entry + at;
        if (bytes == 2) return big ? (uint32_t{p[0]} << 8 | p[1]) : (uint32_t{p[1]} << 8 | p[0]);
        uint32_t v = 0;
        if (big) {
            for (uint32_t i = 0; i < bytes; ++i) v = v << 8 | p[i];
        } else {
            for (uint32_t i = bytes; i-- > 0;) v = v << 8 | p[i];
        }
        return v;
    }
};

// Every decoder gives the file offset an entry's pointer lands on, and the
// window that takes it, or kNone.
struct Paged {
    const MapPlan* plan;
    uint64_t size;
    bool fixed;

    int64_t Locate(const PageMap& pm, uint32_t bank, uint32_t p, bool null, uint8_t& window) const {
        const uint32_t page = p >> 8;
        const uint8_t v = pm.variant[page];
        if (v == kIrregular) [[unlikely]] {
            if (null) return kNone;
            for (size_t w = 0; w < plan->windows.size(); ++w) {
                if (const auto o = WindowOf(*plan, w, fixed, bank).Locate(p)) {
                    window = static_cast<uint8_t>(w);
                    return *o < size ? static_cast<int64_t>(*o) : kNone;
                }
            }
            return kNone;
        }
        const int64_t t = int64_t{pm.start[page]} + (p & 0xFF);
        window = v;
        const bool ok = (v != kNoWindow) & !null & (static_cast<uint64_t>(t) < size);
        return ok ? t : kNone;
    }
};

// Maybe for n positions from at on, for a 16-bit pointer whose pages
// lowPage..lowPage+pages-1 may land inside: sixteen positions at a time.
using Lanes = uint8_t __attribute__((vector_size(16)));
inline void Maybe16(const PointerField& field, uint32_t lowPage, uint32_t pages, const uint8_t* at,
                    uint8_t* out, size_t n, size_t& done) {
    const uint32_t highAt = field.at + (field.big ? 0 : 1), lowAt = field.at + (field.big ? 1 : 0);
    const Lanes base = Lanes{} + static_cast<uint8_t>(lowPage);
    const Lanes span = Lanes{} + static_cast<uint8_t>(pages - 1);
    size_t i = 0;
    if (pages > 0) {
        for (; i + 16 <= n; i += 16) {
            Lanes high, low;
            std::memcpy(&high, at + i + highAt, 16);
            std::memcpy(&low, at + i + lowAt, 16);
            const Lanes inPages = (Lanes)(high - base <= span);
            const Lanes notZero = (Lanes)((high | low) != 0);
            const Lanes notOnes = (Lanes)((high & low) != 0xFF);
            const Lanes ok = inPages & notZero & notOnes & 1;
            std::memcpy(out + i, &ok, 16);
        }
    }
    done = i;
}

struct FixedDecoder {
    PointerField field;
    Paged paged;
    const PageMap* pages;
    uint32_t bank;
    // The pages that may land inside, when they follow each other.
    bool contiguous = false;
    uint32_t lowPage = 0, pageCount = 0;
    int64_t Pointer(uint32_t p, uint8_t& window) const {
        return paged.Locate(*pages, bank, p, (p == 0) | (p == 0xFFFF), window);
    }
    int64_t operator()(const uint8_t* entry, uint8_t& window) const {
        return Pointer(field.Read(entry), window);
    }
    // Whether the entry may land inside: true for every one that does.
    bool Maybe(const uint8_t* entry) const {
        const uint32_t p = field.Read(entry);
        return (pages->variant[p >> 8] != kNoWindow) & (p != 0) & (p != 0xFFFF);
    }
    void MaybeRun(const uint8_t* at, uint8_t* out, size_t n) const {
        size_t i = 0;
        if (contiguous && field.bytes == 2) Maybe16(field, lowPage, pageCount, at, out, n, i);
        for (; i < n; ++i) out[i] = Maybe(at + i);
    }
};

struct EntryBankDecoder {
    PointerField field;
    Paged paged;
    const PageMap* banks;    // 256 of them
    const uint8_t* mapped;   // their windows, bank by bank: 256 pages each
    std::optional<uint32_t> bankAt;
    uint32_t allOnes;
    int64_t operator()(const uint8_t* entry, uint8_t& window) const {
        const uint32_t raw = field.Read(entry);
        const uint32_t bank = bankAt ? entry[*bankAt] : (raw >> 16) & 0xFF;
        return paged.Locate(banks[bank], bank, raw & 0xFFFF, (raw == 0) | (raw == allOnes), window);
    }
    bool Maybe(const uint8_t* entry) const {
        const uint32_t raw = field.Read(entry);
        const uint32_t bank = bankAt ? entry[*bankAt] : (raw >> 16) & 0xFF;
        return (mapped[bank << 8 | (raw >> 8 & 0xFF)] != kNoWindow) & (raw != 0) & (raw != allOnes);
    }
    void MaybeRun(const uint8_t* at, uint8_t* out, size_t n) const {
        for (size_t i = 0; i < n; ++i) out[i] = Maybe(at + i);
    }
};

struct BusDecoder {
    PointerField field;
    const MapPlan* plan;
    uint64_t size;
    uint32_t allOnes;
    int64_t operator()(const uint8_t* entry, uint8_t& window) const {
        const uint32_t raw = field.Read(entry);
        window = 0;
        if (raw == 0 || raw == allOnes) return kNone;
        const auto o = LocatePointer(plan->windows.front(), plan->header, 0, raw);
        return o && *o < size ? static_cast<int64_t>(*o) : kNone;
    }
    bool Maybe(const uint8_t* entry) const {
        const uint32_t raw = field.Read(entry);
        return (raw >> 16 & 0xFF) < plan->busBlocks[raw >> 24];
    }
    void MaybeRun(const uint8_t* at, uint8_t* out, size_t n) const {
        for (size_t i = 0; i < n; ++i) out[i] = Maybe(at + i);
    }
};

struct PlainDecoder {
    PointerField field;
    uint64_t size;
    uint32_t allOnes;
    int64_t Pointer(uint32_t p, uint8_t& window) const {
        window = 0;
        const bool ok = (p != 0) & (p != allOnes) & (p < size);
        return ok ? int64_t{p} : kNone;
    }
    int64_t operator()(const uint8_t* entry, uint8_t& window) const {
        return Pointer(field.Read(entry), window);
    }
    bool Maybe(const uint8_t* entry) const {
        const uint32_t p = field.Read(entry);
        return (p != 0) & (p != allOnes) & (p < size);
    }
    void MaybeRun(const uint8_t* at, uint8_t* out, size_t n) const {
        size_t i = 0;
        // Pages below the end of the file; the last may be partly past it,
        // which a closer look settles.
        if (field.bytes == 2) {
            const auto pages = static_cast<uint32_t>(std::min<uint64_t>(256, (size + 0xFF) >> 8));
            Maybe16(field, 0, pages, at, out, n, i);
        }
        for (; i < n; ++i) out[i] = Maybe(at + i);
    }
};

template <typename D>
concept SplitDecoder = requires(const D& d, uint8_t& w) { d.Pointer(0u, w); };

// --- Scoring -------------------------------------------------------------

// -log2 of the chance that n values in random order have at most d
// descents: how much a table's rising order says. Exact (Eulerian
// numbers) up to kExactRise entries, a normal approximation above.
constexpr uint32_t kExactRise = 64;
constexpr double kMostBits = 64;

class RiseBits {
public:
    RiseBits() {
        // p[n][k]: the chance of exactly k descents among n.
        std::vector<std::vector<double>> p(kExactRise + 1);
        p[1] = {1.0};
        for (uint32_t n = 2; n <= kExactRise; ++n) {
            p[n].assign(n, 0.0);
            for (uint32_t k = 0; k < n; ++k) {
                const double stay = k < n - 1 ? (k + 1) * p[n - 1][k] : 0;
                const double grow = k > 0 ? (n - k) * p[n - 1][k - 1] : 0;
                p[n][k] = (stay + grow) / n;
            }
        }
        bits_.resize(kExactRise + 1);
        for (uint32_t n = 1; n <= kExactRise; ++n) {
            double sum = 0;
            for (uint32_t k = 0; k < n; ++k) {
                sum += p[n][k];
                bits_[n].push_back(std::min(kMostBits, -std::log2(std::min(1.0, sum))));
            }
        }
    }
    double operator()(uint32_t n, uint32_t descents) const {
        if (n <= 1) return 0;
        if (n <= kExactRise) return bits_[n][std::min(descents, n - 1)];
        const double mean = (n - 1) / 2.0, sd = std::sqrt((n + 1) / 12.0);
        const double z = (mean - descents - 0.5) / sd;
        const double chance = 0.5 * std::erfc(z / std::sqrt(2.0));
        return chance <= 0 ? kMostBits : std::min(kMostBits, -std::log2(std::min(1.0, chance)));
    }

private:
    std::vector<std::vector<double>> bits_;
};

const RiseBits& Rise() {
    static const RiseBits bits;
    return bits;
}

struct Measures {
    uint32_t count = 0;
    uint32_t descents = 0;     // neighbours whose targets do not rise in table order
    uint32_t outside = 0;      // targets outside the table's own bytes
    uint64_t low = 0, high = 0;
    uint32_t distinct = 0;
    uint32_t songGaps = 0;     // between sorted distinct targets, song-sized
    uint32_t shortGaps = 0;    // short but not tiny
    std::optional<uint32_t> terminator;
    uint64_t space = 0;        // where targets can land
    uint64_t bankSpan = 0;
};

// Bits of evidence that the targets are no accident: their order, and how
// close together they lie in the space they could land in.
double Evidence(const Measures& m, uint32_t distinct) {
    double bits = Rise()(m.count, m.descents);
    const double spread = static_cast<double>(m.high - m.low + 1);
    if (distinct > 1 && spread < static_cast<double>(m.space))
        bits += (distinct - 1) * std::log2(static_cast<double>(m.space) / spread) -
                std::log2(distinct);
    return std::max(0.0, bits);
}

// How much it looks like a table of songs, 0 to 1: above all the sizes
// between the targets.
double SongLike(const Measures& m, double sizes, uint32_t distinct) {
    return (0.2 + 0.8 * sizes) * (0.7 + 0.1 * distinct / m.count +
                                  0.1 * double(m.outside) / m.count + 0.1 * (m.terminator ? 1 : 0));
}

double Score(double evidence, double song) { return (1 - std::exp2(-evidence / 12)) * song; }

double Sizes(const Measures& m) {
    const uint32_t gaps = m.distinct > 1 ? m.distinct - 1 : 0;
    return gaps ? (m.songGaps + 0.5 * m.shortGaps) / gaps : 0;
}

// The best score the full measures could give, from what one look at the
// targets finds: for skipping what cannot make the list.
double Bound(const Measures& m) { return Score(Evidence(m, m.count), SongLike(m, 1, m.count)); }

// More than Evidence(m, m.count) can be, cheaply: in whole bits.
double EvidenceAbove(const Measures& m) {
    const uint64_t spread = m.high - m.low + 1;
    const uint64_t cluster =
        spread < m.space ? uint64_t(m.count - 1) * std::bit_width(m.space / spread) : 0;
    return Rise()(m.count, m.descents) + static_cast<double>(cluster);
}

// The least evidence a score above threshold (in millionths) needs.
double EvidenceFor(uint32_t threshold) {
    const double t = std::min(threshold / 1e6, 0.999999);
    return -12 * std::log2(1 - t);
}

double FullScore(const Measures& m) {
    return Score(Evidence(m, m.distinct), SongLike(m, Sizes(m), m.distinct));
}

// One look: order, place and the table's own bytes.
void MeasureOrder(const uint64_t* t, uint32_t n, uint64_t begin, uint64_t end, Measures& m) {
    m.count = n;
    m.descents = 0;
    m.outside = 0;
    m.low = UINT64_MAX;
    m.high = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (k > 0 && t[k] <= t[k - 1]) ++m.descents;
        if (t[k] < begin || t[k] >= end) ++m.outside;
        m.low = std::min(m.low, t[k]);
        m.high = std::max(m.high, t[k]);
    }
}

// The rest: distinct targets and the gaps between them.
void MeasureGaps(const uint64_t* t, uint32_t n, std::vector<uint64_t>& sorted, Measures& m) {
    sorted.assign(t, t + n);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    m.distinct = static_cast<uint32_t>(sorted.size());
    m.songGaps = m.shortGaps = 0;
    const uint64_t most = m.bankSpan / 2;
    for (size_t k = 1; k < sorted.size(); ++k) {
        const uint64_t gap = sorted[k] - sorted[k - 1];
        if (gap >= kSmall && gap <= most) ++m.songGaps;
        else if (gap >= kTiny && gap <= most) ++m.shortGaps;
    }
}

std::vector<std::string> Reasons(const Measures& m) {
    auto of = [](uint32_t part, uint32_t whole) {
        return std::to_string(part) + " of " + std::to_string(whole);
    };
    std::vector<std::string> r;
    r.push_back(std::to_string(m.count) + " entries");
    r.push_back("targets rise at " + of(m.count - 1 - m.descents, m.count - 1) + " steps");
    r.push_back(of(m.distinct, m.count) + " targets distinct");
    r.push_back(of(m.outside, m.count) + " targets outside the table");
    r.push_back("targets within " + HexForPeople(m.high - m.low + 1) + " of " +
                HexForPeople(m.space) + " bytes");
    const uint32_t gaps = m.distinct > 1 ? m.distinct - 1 : 0;
    r.push_back(of(m.songGaps, gaps) + " gaps between targets song-sized (" +
                std::to_string(kSmall) + " bytes to " + HexForPeople(m.bankSpan / 2) + "), " +
                std::to_string(m.shortGaps) + " short");
    r.push_back(m.terminator ? "terminator " + HexForPeople(*m.terminator) + " after the table"
                             : std::string("no terminator after the table"));
    return r;
}

// --- Passes --------------------------------------------------------------

struct Scanner {
    const GameFile& file;
    const uint8_t* bytes;
    uint64_t size;
    uint32_t minCount;
    size_t poolSize;
    ScanProgress* progress;
    std::vector<std::unique_ptr<MapPlan>> plans;
    std::vector<Pass> passes;

    // Per thread.
    struct Worker {
        std::vector<Found> pool;  // a heap, the worst on top
        std::vector<uint64_t> targets, sorted;
        std::vector<uint8_t> maybe;
        uint64_t found = 0, unreported = 0;
        uint32_t boundFor = 0;       // the threshold leastEvidence is for
        double leastEvidence = 0;
    };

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

    uint64_t EndOf(const Pass& p, uint64_t offset, uint32_t count) const {
        return offset + uint64_t{count} * (p.split ? 2 : p.layout.size);
    }

    static PointerField FieldOf(const Pass& p) {
        return {p.layout.pointerAt, p.layout.pointerBytes, p.layout.bigEndian};
    }

    // Calls f with the pass's decoder for segment.
    template <typename F>
    void WithDecoder(const Pass& p, uint32_t segment, F&& f) const {
        const MapPlan& plan = *p.plan;
        const PointerField field = FieldOf(p);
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
                t = d.Pointer(uint32_t{bytes[offset + count + k]} << 8 | bytes[offset + k], window);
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
                const uint32_t after = FieldOf(p).Read(bytes + next);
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
                        const uint32_t pointer = uint32_t{bytes[s + k]} << 8 | bytes[lo + k];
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

    struct Stretch {
        uint32_t segment;
        uint64_t begin, end;
    };
    // The stretches of the file a pass walks: not those an earlier map
    // reads the same way in the same layout.
    std::vector<Stretch> Stretches(const Pass& p) const {
        std::vector<Stretch> out;
        if (p.decode == Decode::FixedBank) {
            for (size_t s = 0; s < p.plan->segments.size(); ++s) {
                const MapPlan::Segment& seg = p.plan->segments[s];
                auto readsAlike = [&](const Pass& o) {
                    return o.plan == seg.sameAs && o.decode == Decode::FixedBank &&
                           o.split == p.split && o.layout == p.layout;
                };
                const bool walked =
                    seg.sameAs && std::any_of(passes.begin(), passes.end(), readsAlike);
                if (!walked) out.push_back({static_cast<uint32_t>(s), seg.begin, seg.end});
            }
        } else if (p.decode == Decode::Plain && !p.layout.WidePointer()) {
            // 16-bit offsets reach the first 64 KB, and a table lies with
            // what it points at, as a banked table lies in its bank.
            out.push_back({0, 0, std::min<uint64_t>(size, 0x10000)});
        } else {
            out.push_back({0, 0, size});
        }
        return out;
    }

    void RunPass(Worker& w, uint16_t index) const {
        const Pass& p = passes[index];
        for (const Stretch& s : Stretches(p)) {
            WithDecoder(p, s.segment, [&](const auto& d) {
                if (!p.split) Walk(w, p, index, s.segment, d, s.begin, s.end);
                else if constexpr (SplitDecoder<std::decay_t<decltype(d)>>)
                    WalkSplit(w, p, index, s.segment, d, s.begin, s.end);
            });
        }
        if (progress) progress->passesDone.fetch_add(1, std::memory_order_relaxed);
    }

    uint64_t PassBytes(const Pass& p) const {
        uint64_t n = 0;
        for (const Stretch& s : Stretches(p)) n += s.end - s.begin;
        return n;
    }
};

// --- Plans ---------------------------------------------------------------

std::string PlanName(const MapPlan& plan) {
    if (!plan.map) return "plain offsets";
    if (plan.map->kind == MapKind::Nes && plan.windows.size() > 1)
        return "nes," + UpperHex(plan.map->size);
    return AddressMapText(*plan.map);
}

uint64_t BankSpan(const MapPlan& plan) {
    if (!plan.map) return 0x10000;
    const AddressMap& m = plan.windows.front();
    switch (m.kind) {
        case MapKind::LoRom: return 0x8000;
        case MapKind::HiRom:
        case MapKind::ExHiRom: return 0x10000;
        case MapKind::GameBoy: return 0x4000;
        case MapKind::Nes: return m.size;
        case MapKind::Gba:
        case MapKind::Genesis: return 0x100000;
    }
    return 0x10000;
}

std::unique_ptr<MapPlan> MakeMapPlan(const std::optional<AddressMap>& map,
                                     std::vector<AddressMap> windows, const GameFile& file,
                                     const ScanRequest& request) {
    auto plan = std::make_unique<MapPlan>();
    plan->map = map;
    if (map) {
        plan->bank = map->Banked() ? map->bank : std::nullopt;
        for (AddressMap& w : windows) w.bank.reset();
        plan->windows = std::move(windows);
        plan->headerGiven = request.header.has_value();
        plan->header = request.header ? *request.header : DetectHeader(*map, &file);
    }
    plan->name = PlanName(*plan);
    plan->bankSpan = BankSpan(*plan);
    return plan;
}

// The nes bank sizes tried without a map from the request: each with every
// window of that size from 8000 up.
std::vector<std::vector<AddressMap>> NesWindows() {
    std::vector<std::vector<AddressMap>> sets;
    for (uint32_t size : {0x8000u, 0x4000u, 0x2000u}) {
        std::vector<AddressMap> set;
        for (uint32_t window = 0x8000; window + size <= 0x10000; window += size) {
            AddressMap m;
            m.kind = MapKind::Nes;
            m.size = size;
            m.window = window;
            set.push_back(m);
        }
        sets.push_back(set);
    }
    return sets;
}

EntryLayout Layout(std::string_view text) {
    EntryLayout l;
    std::string unused;
    ParseEntryLayout(text, l, unused);
    return l;
}

}  // namespace

std::vector<EntryLayout> DefaultScanLayouts(const std::optional<AddressMap>& map) {
    std::vector<EntryLayout> layouts;
    if (!map) {
        for (const char* t : {"p16le", "p16be"}) layouts.push_back(Layout(t));
        return layouts;
    }
    if (map->kind == MapKind::Gba) return {Layout("p32le")};
    if (map->kind == MapKind::Genesis) return {Layout("p32be")};
    // p24le reads what p16le,b8 reads; under a SNES map it is the usual
    // name, and the first of two equal readings stays.
    for (const char* t : {"p16le", "p16be"}) layouts.push_back(Layout(t));
    if (map->Snes()) layouts.push_back(Layout("p24le"));
    for (const char* t : {"b8,p16le", "p16le,b8"}) layouts.push_back(Layout(t));
    return layouts;
}

ScanResult ScanTables(const GameFile& file, const ScanRequest& request) {
    ScanResult result;
    Scanner sc{file,
               file.All().data(),
               file.Size(),
               std::max<uint32_t>(request.minCount, 2),
               size_t{std::max<uint32_t>(request.keep, 1)} * 16 + 4096,
               request.progress,
               {},
               {}};

    // The maps.
    if (request.map) {
        sc.plans.push_back(MakeMapPlan(request.map, {*request.map}, file, request));
    } else {
        std::vector<MapKind> kinds;
        for (const MapFit& fit : FittingMaps(file)) kinds.push_back(fit.kind);
        const bool none = kinds.empty();
        // A file of no known kind is read as plain offsets first: where a
        // map reads the same bytes the same way, the plain reading stays.
        if (none) sc.plans.push_back(MakeMapPlan(std::nullopt, {}, file, request));
        if (none)
            kinds = {MapKind::LoRom, MapKind::HiRom, MapKind::ExHiRom, MapKind::GameBoy,
                     MapKind::Nes,   MapKind::Gba,   MapKind::Genesis};
        for (MapKind kind : kinds) {
            if (kind == MapKind::Nes) {
                for (auto& windows : NesWindows())
                    sc.plans.push_back(MakeMapPlan(windows.front(), windows, file, request));
            } else {
                AddressMap m;
                m.kind = kind;
                sc.plans.push_back(MakeMapPlan(m, {m}, file, request));
            }
        }
    }

    // The passes: each layout the command can read under each map.
    const uint64_t size = file.Size();
    for (const auto& plan : sc.plans) {
        const bool banked = plan->map && plan->map->Banked();
        const std::vector<EntryLayout> layouts =
            request.layouts.empty() ? DefaultScanLayouts(plan->map) : request.layouts;
        bool fixedUsed = false, entryUsed = false, busUsed = false;
        for (const EntryLayout& l : layouts) {
            Pass p;
            p.plan = plan.get();
            p.layout = l;
            p.allOnes = l.pointerBytes == 4 ? 0xFFFFFFFF : (1u << (8 * l.pointerBytes)) - 1;
            p.space = size;
            if (!plan->map) {
                if (l.bankAt) continue;
                p.decode = Decode::Plain;
                p.gapLimit = l.WidePointer() ? kGapWide : kGap16;
                if (!l.WidePointer()) p.space = std::min<uint64_t>(size, 0x10000);
            } else if (!banked) {
                if (l.bankAt) continue;
                p.decode = Decode::Bus;
                p.gapLimit = kGapWide;
                busUsed = true;
            } else if (l.bankAt || l.WidePointer()) {
                if (plan->bank || (l.bankAt && l.WidePointer())) continue;
                p.decode = Decode::EntryBank;
                p.gapLimit = kGapBanked;
                // Targets in one bank are no more telling than a table's
                // of its own bank.
                p.space = plan->bankSpan;
                entryUsed = true;
            } else {
                p.decode = Decode::FixedBank;
                p.space = plan->bankSpan;
                fixedUsed = true;
            }
            sc.passes.push_back(p);
        }
        if (request.layouts.empty() && (!plan->map || banked)) {
            Pass p;
            p.plan = plan.get();
            p.layout = Layout("p16be");
            p.split = true;
            p.decode = plan->map ? Decode::FixedBank : Decode::Plain;
            p.space = plan->map ? plan->bankSpan : std::min<uint64_t>(size, 0x10000);
            fixedUsed |= plan->map.has_value();
            sc.passes.push_back(p);
        }
        if (busUsed) {
            // Under each top byte a bus map takes a run of addresses from
            // its start, in rising offsets: how many 64 KB blocks of it
            // land inside, found by halves.
            plan->busBlocks.resize(256);
            auto inside = [&](uint32_t top, uint32_t block) {
                const uint32_t address = top << 24 | block << 16;
                const auto at = LocatePointer(plan->windows.front(), plan->header, 0, address);
                return at && *at < size;
            };
            uint32_t before = 0;
            for (uint32_t top = 0; top < 256; ++top) {
                // Mostly the same as under the top byte before: two looks.
                if ((before == 0 || inside(top, before - 1)) &&
                    (before == 256 || !inside(top, before))) {
                    plan->busBlocks[top] = static_cast<uint16_t>(before);
                    continue;
                }
                uint32_t low = 0, high = 256;  // [0, low) inside, [high, 256) not
                while (low < high) {
                    const uint32_t mid = (low + high) / 2;
                    if (inside(top, mid)) low = mid + 1;
                    else high = mid;
                }
                plan->busBlocks[top] = static_cast<uint16_t>(before = low);
            }
        }
        if (fixedUsed) PlanSegments(*plan, size);
        if (entryUsed) {
            plan->entryBanks.reserve(256);
            plan->entryMapped.resize(0x10000);
            for (uint32_t bank = 0; bank < 256; ++bank) {
                plan->entryBanks.push_back(BuildPages(*plan, false, bank, size));
                std::memcpy(plan->entryMapped.data() + (bank << 8),
                            plan->entryBanks.back().variant, 256);
            }
        }
    }

    // Stretches two maps read alike (exhirom and hirom below 4 MB) are
    // walked once, under the first.
    for (size_t j = 0; j < sc.plans.size(); ++j) {
        for (MapPlan::Segment& later : sc.plans[j]->segments) {
            for (size_t i = 0; i < j && !later.sameAs; ++i) {
                for (const MapPlan::Segment& earlier : sc.plans[i]->segments) {
                    if (earlier.begin == later.begin && earlier.end == later.end &&
                        SameReading(earlier.pages, later.pages)) {
                        later.sameAs = sc.plans[i].get();
                        break;
                    }
                }
            }
        }
    }

    for (const Pass& p : sc.passes) {
        const std::string name = p.split ? "lo/hi" : p.layout.text;
        if (std::find(result.layouts.begin(), result.layouts.end(), name) == result.layouts.end())
            result.layouts.push_back(name);
        if (std::find(result.maps.begin(), result.maps.end(), p.plan->name) == result.maps.end())
            result.maps.push_back(p.plan->name);
    }
    if (request.progress) {
        uint64_t total = 0;
        for (const Pass& p : sc.passes) total += sc.PassBytes(p);
        request.progress->bytesTotal = total;
        request.progress->passes = static_cast<uint32_t>(sc.passes.size());
    }

    // The passes, side by side.
    unsigned threads = request.threads ? request.threads : std::thread::hardware_concurrency();
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(sc.passes.size())));
    std::vector<Scanner::Worker> workers(threads);
    std::atomic<size_t> next{0};
    auto work = [&](Scanner::Worker& w) {
        for (size_t i; (i = next.fetch_add(1)) < sc.passes.size();)
            sc.RunPass(w, static_cast<uint16_t>(i));
        sc.Report(0, w);
    };
    std::vector<std::thread> running;
    for (unsigned t = 1; t < threads; ++t) running.emplace_back(work, std::ref(workers[t]));
    work(workers[0]);
    for (std::thread& t : running) t.join();

    // Best first; a candidate that overlaps a better one of its pass, or
    // shares half its bytes with a better one of another, goes.
    std::vector<Found> all;
    for (const Scanner::Worker& w : workers) {
        all.insert(all.end(), w.pool.begin(), w.pool.end());
        result.found += w.found;
    }
    std::sort(all.begin(), all.end(), Better);

    struct Taken {
        uint64_t end;
        uint16_t pass;
    };
    std::multimap<uint64_t, Taken> taken;  // by first byte
    uint64_t longest = 0;
    std::vector<Found> kept;
    for (const Found& f : all) {
        if (kept.size() >= request.keep) break;
        const uint64_t begin = f.offset, end = sc.EndOf(sc.passes[f.pass], f.offset, f.count);
        bool clash = false;
        for (auto it = taken.lower_bound(begin > longest ? begin - longest : 0);
             it != taken.end() && it->first < end && !clash; ++it) {
            const uint64_t a = std::max(begin, it->first), b = std::min(end, it->second.end);
            if (a >= b) continue;
            const uint64_t smaller = std::min(end - begin, it->second.end - it->first);
            clash = it->second.pass == f.pass || (b - a) * 2 >= smaller;
        }
        if (clash) continue;
        taken.insert({begin, {end, f.pass}});
        longest = std::max(longest, end - begin);
        kept.push_back(f);
    }

    // What each kept one is, spelled out.
    Scanner::Worker scratch;
    for (const Found& f : kept) {
        const Pass& p = sc.passes[f.pass];
        const MapPlan& plan = *p.plan;
        TableCandidate c;
        c.offset = f.offset;
        c.split = p.split;
        if (p.split) c.hiOffset = f.offset + f.count;
        c.layout = p.layout;
        c.count = f.count;
        c.header = plan.header;
        c.headerGiven = plan.headerGiven;
        if (plan.map) {
            AddressMap m = plan.windows[f.window];
            if (p.decode == Decode::FixedBank) m.bank = plan.segments[f.segment].bank;
            c.map = m;
        }
        sc.WithDecoder(p, f.segment, [&](const auto& d) {
            sc.Targets(p, d, f.offset, f.count, scratch.targets);
        });
        c.starts = scratch.targets;
        Measures m;
        m.space = p.space;
        m.bankSpan = plan.bankSpan;
        const uint64_t end = sc.EndOf(p, f.offset, f.count);
        MeasureOrder(c.starts.data(), f.count, f.offset, end, m);
        MeasureGaps(c.starts.data(), f.count, scratch.sorted, m);
        if (f.terminated) m.terminator = Scanner::FieldOf(p).Read(sc.bytes + end);
        c.until = m.terminator;
        c.score = static_cast<int>(std::lround(f.fine / 1e4));
        c.reasons = Reasons(m);
        result.candidates.push_back(std::move(c));
    }
    return result;
}

}  // namespace tc
