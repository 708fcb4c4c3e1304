#include "rom/scan/scan_plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <tuple>

#include "rom/console_kind.h"
#include "text/numbers.h"

namespace tc::scan {

namespace {

// Bits beyond the count of places tried that chance finds at its best
// among them: many pieces a place, of every length.
constexpr double kLookMargin = 2;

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
        plan.segments.push_back(
            {0, size, *plan.bank, BuildPages(plan.windows, plan.header, true, *plan.bank, size)});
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
        PageMap pm = BuildPages(plan.windows, plan.header, true, bank, size);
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
    plan->bankAdd = request.bankAdd.value_or(0);
    if (!map) {
        plan->shift = int64_t{request.base.value_or(0)} - int64_t{request.strip.value_or(0)};
        plan->base = request.base.value_or(0);
        plan->strip = request.strip.value_or(0);
    }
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

// Whether a file of size bytes can be a game of this console: no larger
// than its cartridges grow (NES boards with program and tiles together),
// and ExHiROM only above the 4 MB that HiROM reads alike.
bool SizeFits(MapKind kind, uint64_t size) {
    constexpr uint64_t kMB = 1 << 20;
    switch (kind) {
        case MapKind::LoRom:
        case MapKind::HiRom: return size <= 4 * kMB + 512;
        case MapKind::ExHiRom: return size > 4 * kMB + 512 && size <= 8 * kMB + 512;
        case MapKind::GameBoy: return size <= 8 * kMB;
        case MapKind::Nes: return size <= 2 * kMB + 16;
        case MapKind::Gba: return size <= 32 * kMB;
        case MapKind::Genesis: return size <= 8 * kMB;
    }
    return true;
}

// --map nes without a bank: a mapper 0 file has one way to be read.
bool IsPlainNes(const AddressMap& m) {
    const AddressMap defaults;
    return m.kind == MapKind::Nes && !m.bank && m.size == defaults.size &&
           m.window == defaults.window;
}

// The maps a scan tries, in order.
std::vector<std::unique_ptr<MapPlan>> PlanMaps(const GameFile& file, const ScanRequest& request) {
    std::vector<std::unique_ptr<MapPlan>> maps;
    const bool onlyNumbers = request.layouts.empty() ||
                             std::none_of(request.layouts.begin(), request.layouts.end(),
                                          [](const EntryLayout& l) { return l.bankAt.has_value(); });
    const std::optional<AddressMap> fixedNes = FixedNesMap(file);
    if (request.map) {
        AddressMap m = *request.map;
        if (IsPlainNes(m) && fixedNes && onlyNumbers && !request.bankAdd) m = *fixedNes;
        maps.push_back(MakeMapPlan(m, {m}, file, request));
    } else if (request.base || request.strip) {
        maps.push_back(MakeMapPlan(std::nullopt, {}, file, request));
    } else {
        std::vector<MapKind> kinds;
        for (const MapFit& fit : FittingMaps(file)) kinds.push_back(fit.kind);
        const bool none = kinds.empty();
        // A file of no known kind is read as plain offsets first: where a
        // map reads the same bytes the same way, the plain reading stays.
        if (none) maps.push_back(MakeMapPlan(std::nullopt, {}, file, request));
        if (none)
            for (MapKind kind : {MapKind::LoRom, MapKind::HiRom, MapKind::ExHiRom, MapKind::GameBoy,
                                 MapKind::Nes, MapKind::Gba, MapKind::Genesis})
                if (SizeFits(kind, file.Size())) kinds.push_back(kind);
        // The guess of the map: a file without any console's header is
        // likelier a sound bank than a game; every console alike.
        const double consoles = std::log2(std::max<double>(kinds.size(), 1));
        if (none) maps.front()->prior = 1;
        const size_t first = maps.size();
        for (MapKind kind : kinds) {
            if (kind == MapKind::Nes && fixedNes && !request.bankAdd) {
                // Mapper 0: its program, seen where the console sees it
                // (16 KB in both halves of the window).
                std::vector<AddressMap> windows = {*fixedNes};
                if (fixedNes->size == 0x4000) {
                    windows.push_back(*fixedNes);
                    windows.back().window = 0x8000;
                }
                maps.push_back(MakeMapPlan(windows.front(), windows, file, request));
            } else if (kind == MapKind::Nes) {
                for (auto& windows : NesWindows())
                    maps.push_back(MakeMapPlan(windows.front(), windows, file, request));
            } else {
                AddressMap m;
                m.kind = kind;
                maps.push_back(MakeMapPlan(m, {m}, file, request));
            }
        }
        const double nesSizes = std::log2(static_cast<double>(std::count_if(
            maps.begin() + static_cast<ptrdiff_t>(first), maps.end(),
            [](const auto& m) { return m->map->kind == MapKind::Nes; })));
        for (size_t i = first; i < maps.size(); ++i)
            maps[i]->prior = (none ? 1 : 0) + consoles +
                             (maps[i]->map->kind == MapKind::Nes ? std::max(nesSizes, 0.0) : 0);
    }
    return maps;
}

// Under each top byte a bus map takes a run of addresses from its start,
// in rising offsets: how many 64 KB blocks of it land inside, found by
// halves.
void CountBusBlocks(MapPlan& plan, uint64_t size) {
    plan.busBlocks.resize(256);
    auto inside = [&](uint32_t top, uint32_t block) {
        const uint32_t address = top << 24 | block << 16;
        const auto at = LocatePointer(plan.windows.front(), plan.header, 0, address);
        return at && *at < size;
    };
    uint32_t before = 0;
    for (uint32_t top = 0; top < 256; ++top) {
        // Mostly the same as under the top byte before: two looks.
        if ((before == 0 || inside(top, before - 1)) &&
            (before == 256 || !inside(top, before))) {
            plan.busBlocks[top] = static_cast<uint16_t>(before);
            continue;
        }
        uint32_t low = 0, high = 256;  // [0, low) inside, [high, 256) not
        while (low < high) {
            const uint32_t mid = (low + high) / 2;
            if (inside(top, mid)) low = mid + 1;
            else high = mid;
        }
        plan.busBlocks[top] = static_cast<uint16_t>(before = low);
    }
}

// Entries that bring their bank: a page map for every bank value.
void PlanEntryBanks(MapPlan& plan, uint64_t size) {
    plan.entryBanks.reserve(256);
    plan.entryMapped.resize(0x10000);
    for (uint32_t bank = 0; bank < 256; ++bank) {
        plan.entryBanks.push_back(
            BuildPages(plan.windows, plan.header, false, bank + plan.bankAdd, size));
        std::memcpy(plan.entryMapped.data() + (bank << 8),
                    plan.entryBanks.back().variant, 256);
    }
}

// Whether a layout is another's with bytes stepped over after the
// pointer (and its bank byte): a record stride of it.
bool RecordOf(const EntryLayout& l) {
    const uint32_t fields = l.pointerAt + l.pointerBytes;
    const uint32_t used = std::max(fields, l.bankAt ? *l.bankAt + 1 : 0u);
    return l.size > used;
}

// The passes under one map: each layout the command can read under it,
// and what they need made ready.
void AddPasses(MapPlan* plan, const ScanRequest& request, uint64_t size,
               std::vector<Pass>& passes) {
    const bool banked = plan->map && plan->map->Banked();
    const std::vector<EntryLayout> layouts =
        request.layouts.empty() ? DefaultScanLayouts(plan->map) : request.layouts;
    const size_t first = passes.size();
    for (const EntryLayout& l : layouts) {
        Pass p;
        p.plan = plan;
        p.layout = l;
        p.record = request.layouts.empty() && RecordOf(l);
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
        } else if (l.bankAt || l.WidePointer()) {
            if (plan->bank || (l.bankAt && l.WidePointer())) continue;
            p.decode = Decode::EntryBank;
            p.gapLimit = kGapBanked;
            // Targets in one bank are no more telling than a table's
            // of its own bank.
            p.space = plan->bankSpan;
        } else {
            p.decode = Decode::FixedBank;
            p.space = plan->bankSpan;
        }
        // --bank-add counts banks from the sound data's: only entries
        // that bring a bank.
        if (request.bankAdd && p.decode != Decode::EntryBank) continue;
        passes.push_back(p);
    }
    if (request.layouts.empty() && !request.bankAdd && (!plan->map || banked)) {
        Pass p;
        p.plan = plan;
        p.layout = Layout("p16be");
        p.split = true;
        p.decode = plan->map ? Decode::FixedBank : Decode::Plain;
        p.space = plan->map ? plan->bankSpan : std::min<uint64_t>(size, 0x10000);
        passes.push_back(p);
    }
    auto used = [&](Decode d) {
        return std::any_of(passes.begin() + static_cast<ptrdiff_t>(first), passes.end(),
                           [&](const Pass& p) { return p.decode == d; });
    };
    const bool busUsed = used(Decode::Bus), fixedUsed = used(Decode::FixedBank),
               entryUsed = used(Decode::EntryBank);
    if (busUsed) CountBusBlocks(*plan, size);
    if (fixedUsed) PlanSegments(*plan, size);
    if (entryUsed) PlanEntryBanks(*plan, size);
}

// How likely a layout is among the others under its map, before the
// data says anything: a pointer alone is the commonest entry, in either
// byte order (drivers keep their own); a bank after the pointer the
// rarest.
double Weight(const Pass& p) {
    if (p.record) return 1;
    if (p.split) return 2;
    if (p.layout.bankAt) return p.layout.pointerAt == 0 ? 1 : 2;
    return p.layout.pointerBytes == 3 ? 2 : 3;
}

// Passes of one map that read the same pointer alike, whatever follows
// it, go together; a split table alone.
void GroupPasses(ScanPlan& plan) {
    std::map<std::tuple<const MapPlan*, int, uint32_t, uint32_t, bool, int64_t>, uint16_t> known;
    for (size_t i = 0; i < plan.passes.size(); ++i) {
        Pass& p = plan.passes[i];
        const auto key = std::make_tuple(p.plan, p.split ? -1 : static_cast<int>(p.decode),
                                         p.layout.pointerAt, p.layout.pointerBytes,
                                         p.layout.bigEndian,
                                         p.layout.bankAt ? int64_t{*p.layout.bankAt} : -1);
        auto it = known.find(key);
        if (p.split || it == known.end()) {
            p.group = static_cast<uint16_t>(plan.groups.size());
            plan.groups.push_back({});
            if (!p.split) known[key] = p.group;
        } else {
            p.group = it->second;
        }
        plan.groups[p.group].passes.push_back(static_cast<uint16_t>(i));
    }
}

// Stretches two maps read alike (exhirom and hirom below 4 MB) are walked
// once, under the first.
void MarkSameReadings(std::vector<std::unique_ptr<MapPlan>>& maps) {
    for (size_t j = 0; j < maps.size(); ++j) {
        for (MapPlan::Segment& later : maps[j]->segments) {
            for (size_t i = 0; i < j && !later.sameAs; ++i) {
                for (const MapPlan::Segment& earlier : maps[i]->segments) {
                    if (earlier.begin == later.begin && earlier.end == later.end &&
                        SameReading(earlier.pages, later.pages)) {
                        later.sameAs = maps[i].get();
                        break;
                    }
                }
            }
        }
    }
}

}  // namespace

ScanPlan PlanScan(const GameFile& file, const ScanRequest& request) {
    ScanPlan plan;
    plan.maps = PlanMaps(file, request);
    for (const auto& map : plan.maps) AddPasses(map.get(), request, file.Size(), plan.passes);
    MarkSameReadings(plan.maps);
    GroupPasses(plan);
    // A pass's best run by chance lies about as many bits above nothing as
    // the pass has places to start from; and each pass is one guess of
    // many: of the map, then of the layout under it, where a record of
    // some stride is a guess a quarter of the others take together.
    for (Pass& p : plan.passes) {
        double records = 0, others = 0;
        for (const Pass& q : plan.passes)
            if (q.plan == p.plan) (q.record ? records : others) += q.record ? 1 : Weight(q);
        const double share = records > 0 && others > 0 ? (p.record ? 0.25 : 0.75) : 1;
        const double layout = std::log2((p.record ? records : others / Weight(p)) / share);
        const double places = static_cast<double>(PassBytes(p, plan.passes, file.Size()));
        p.lookElsewhere =
            std::log2(std::max(places, 2.0)) + p.plan->prior + layout + kLookMargin;
        // The share of steps between two targets anywhere in the space
        // that a run takes: within the gap either way; a split table's
        // high bytes within kHighStep pages.
        const double space = static_cast<double>(std::max<uint64_t>(p.space, 1));
        double within = 1;
        if (p.split) {
            within = std::min(1.0, (2.0 * kHighStep + 1) * 256 / space);
        } else if (static_cast<double>(p.gapLimit) < space) {
            const double outside = 1 - static_cast<double>(p.gapLimit) / space;
            within = 1 - outside * outside;
        }
        p.stepBits = -std::log2(within);
    }
    return plan;
}


std::vector<Stretch> StretchesOf(const Pass& p, const std::vector<Pass>& passes, uint64_t size) {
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
        // 16-bit offsets reach 64 KB from where base and strip put the
        // first, and a table lies with what it points at, as a banked
        // table lies in its bank.
        const uint64_t from = static_cast<uint64_t>(std::max<int64_t>(p.plan->shift, 0));
        const uint64_t to = static_cast<uint64_t>(std::max<int64_t>(p.plan->shift + 0x10000, 0));
        if (from < std::min(size, to)) out.push_back({0, from, std::min(size, to)});
    } else {
        out.push_back({0, 0, size});
    }
    return out;
}

uint64_t PassBytes(const Pass& p, const std::vector<Pass>& passes, uint64_t size) {
    uint64_t n = 0;
    for (const Stretch& s : StretchesOf(p, passes, size)) n += s.end - s.begin;
    return n;
}

}  // namespace tc::scan

namespace tc {

std::vector<EntryLayout> DefaultScanLayouts(const std::optional<AddressMap>& map) {
    std::vector<EntryLayout> layouts;
    auto records = [&](const std::string& base) {
        for (uint32_t n = 1; n <= kMostRecordStep; ++n)
            layouts.push_back(scan::Layout(base + ",x" + std::to_string(n)));
    };
    if (!map) {
        for (const char* t : {"p16le", "p16be"}) layouts.push_back(scan::Layout(t));
        records("p16le");
        return layouts;
    }
    if (map->kind == MapKind::Gba || map->kind == MapKind::Genesis) {
        const std::string p32 = map->kind == MapKind::Gba ? "p32le" : "p32be";
        layouts.push_back(scan::Layout(p32));
        records(p32);
        return layouts;
    }
    // p24le reads what p16le,b8 reads; under a SNES map it is the usual
    // name, and the first of two equal readings stays.
    for (const char* t : {"p16le", "p16be"}) layouts.push_back(scan::Layout(t));
    if (map->Snes()) layouts.push_back(scan::Layout("p24le"));
    for (const char* t : {"b8,p16le", "p16le,b8"}) layouts.push_back(scan::Layout(t));
    records("p16le");
    records("b8,p16le");
    return layouts;
}

}  // namespace tc
