#include "plot/lane_layout.h"

#include <algorithm>

#include "text/hex_value.h"

namespace tc::plot {

namespace {

constexpr size_t kMaxSegments = 6;  // more bank windows apart: one span over them all

std::string Padded(uint64_t value, size_t digits) {
    std::string text = UpperHex(value);
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    return text;
}

// The segment that holds offset, or segments.size().
size_t SegmentOf(const std::vector<Segment>& segments, uint64_t offset) {
    for (size_t i = 0; i < segments.size(); ++i)
        if (offset >= segments[i].from && offset < segments[i].to) return i;
    return segments.size();
}

bool PastEnd(const Track& t, std::optional<uint64_t> fileSize) {
    if (t.Has(kTrackPastEnd)) return true;
    if (!fileSize || !HasOffset(t)) return false;
    if (static_cast<uint64_t>(t.start) >= *fileSize) return true;
    return !t.Has(kTrackOpen) && !Backwards(t) && static_cast<uint64_t>(t.end) >= *fileSize;
}

// Why a track cannot lie on any axis, or "".
const char* OffEveryAxis(const Track& t, const PlotOptions& o) {
    if (!HasOffset(t)) return o.map ? kOutsideWindow : kNoOffset;
    if (t.Has(kTrackOutside)) return kOutsideWindow;
    if (PastEnd(t, o.fileSize)) return kPastEnd;
    return "";
}

// The windows the axis spans: the map's bank, or each bank that the
// tracks which may lie on the axis use. None for a map without banks.
std::vector<BankWindow> AxisWindows(const TrackList& tracks, const std::vector<const char*>& why,
                                    const PlotOptions& o) {
    std::vector<BankWindow> windows;
    if (!o.map || !o.map->Banked()) return windows;
    const AddressMap& map = *o.map;
    if (map.bank) {
        // A round's window, so that the axis agrees with its outside flags.
        MapSettings s;
        std::string unused;
        if (ResolveMap(map, nullptr, o.header, s, unused) && s.low >= s.strip)
            windows.push_back({*map.bank, s.low, s.high, uint64_t{s.base} + (s.low - s.strip)});
        return windows;
    }
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        if (*why[i] || t.Has(kTrackDuplicate) || t.bank < 0 || t.bank > 0xFFFFFFFF) continue;
        const uint32_t bank = static_cast<uint32_t>(t.bank);
        if (const auto w = WindowOf(map, o.header, bank, AddressInBank(t.pointer)))
            windows.push_back(*w);
    }
    // Mirrors of one bank are one window, named by the lowest bank.
    std::sort(windows.begin(), windows.end(), [](const BankWindow& a, const BankWindow& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.bank < b.bank;
    });
    windows.erase(std::unique(windows.begin(), windows.end(),
                              [](const BankWindow& a, const BankWindow& b) {
                                  return a.offset == b.offset && a.high - a.low == b.high - b.low;
                              }),
                  windows.end());
    return windows;
}

// Pieces of the axis, side by side: the windows, those that touch or
// overlap in the file made one; without windows, from the lowest start to
// the highest end of the tracks that may lie on it.
std::vector<Segment> AxisSegments(const std::vector<BankWindow>& windows, const TrackList& tracks,
                                  const std::vector<const char*>& why) {
    std::vector<Segment> segments;
    for (const BankWindow& w : windows) {
        const uint64_t from = w.offset, to = w.offset + (w.high - w.low) + 1;
        if (!segments.empty() && from <= segments.back().to)
            segments.back().to = std::max(segments.back().to, to);
        else
            segments.push_back({from, to});
    }
    if (segments.size() > kMaxSegments) segments = {{segments.front().from, segments.back().to}};
    if (segments.empty()) {
        uint64_t lowest = UINT64_MAX, highest = 0;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Track& t = tracks[i];
            if (*why[i] || t.Has(kTrackDuplicate)) continue;
            const uint64_t start = static_cast<uint64_t>(t.start);
            lowest = std::min(lowest, start);
            highest = std::max(highest, t.Has(kTrackOpen) || Backwards(t)
                                            ? start + 1
                                            : static_cast<uint64_t>(t.end) + 1);
        }
        if (lowest == UINT64_MAX) lowest = 0, highest = 1;
        segments.push_back({lowest, highest});
    }
    // Half the width shared out evenly, half by bytes: a small window
    // stays readable beside a large one.
    const size_t n = segments.size();
    const double room = kStripWidth - kSegmentGap * static_cast<double>(n - 1);
    double total = 0;
    for (const Segment& s : segments) total += static_cast<double>(s.to - s.from);
    double x = kLeft;
    for (Segment& s : segments) {
        const double share = 0.5 / static_cast<double>(n) +
                             0.5 * static_cast<double>(s.to - s.from) / total;
        s.x0 = x;
        s.x1 = x + room * share;
        x = s.x1 + kSegmentGap;
    }
    segments.back().x1 = kLeft + kStripWidth;
    return segments;
}

// The first lane free at from (each ends where its last box ends); a new
// one while there are fewer than most, else the last.
template <typename T>
size_t FreeLane(std::vector<T>& laneEnd, T from, size_t most) {
    size_t lane = 0;
    while (lane < laneEnd.size() && laneEnd[lane] > from) ++lane;
    if (lane == laneEnd.size()) {
        if (laneEnd.size() < most) laneEnd.push_back(0);
        else lane = laneEnd.size() - 1;
    }
    return lane;
}

}  // namespace

double ClampedX(const std::vector<Segment>& segments, uint64_t offset) {
    for (const Segment& s : segments)
        if (offset < s.to) return offset < s.from ? s.x0 : s.X(offset);
    return segments.back().x1;
}

std::string Addresses::At(uint64_t offset) const {
    for (const BankWindow& w : windows)
        if (offset >= w.offset && offset - w.offset <= w.high - w.low)
            return Padded(w.bank, 2) + ":" + Padded(w.low + (offset - w.offset), 4);
    if (bus && offset >= header) return UpperHex(*bus + (offset - header));
    return "";
}

bool Backwards(const Track& t) {
    return !t.Has(kTrackOpen) && (t.Has(kTrackBackwards) || t.end < t.start);
}

bool HasOffset(const Track& t) { return t.located && t.start >= 0; }

PlotLayout LayOut(const TrackList& tracks, const PlotOptions& o) {
    // What keeps a track off any axis comes first: the axis is made of the
    // others, so that one stray pointer cannot stretch it.
    std::vector<const char*> why(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) why[i] = OffEveryAxis(tracks[i], o);
    Addresses addresses;
    addresses.windows = AxisWindows(tracks, why, o);
    addresses.header = o.header;
    if (o.map && o.map->kind == MapKind::Gba) addresses.bus = 0x08000000;
    if (o.map && o.map->kind == MapKind::Genesis) addresses.bus = 0;
    const std::vector<Segment> segments = AxisSegments(addresses.windows, tracks, why);
    const uint64_t lowest = segments.front().from;

    std::vector<Box> boxes, strays;
    boxes.reserve(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        if (t.Has(kTrackDuplicate)) continue;
        Box b{i};
        b.why = why[i];
        b.pastEnd = PastEnd(t, o.fileSize);
        const bool open = t.Has(kTrackOpen), backwards = Backwards(t);
        if (!*b.why) {
            b.from = static_cast<uint64_t>(t.start);
            b.to = open || backwards ? b.from + 1 : static_cast<uint64_t>(t.end) + 1;
            b.segment = SegmentOf(segments, b.from);
            if (b.segment == segments.size() || b.to > segments[b.segment].to) b.why = kBeyondWindow;
        }
        if (*b.why) {
            b.style = Style::Stray;
            strays.push_back(b);
            continue;
        }
        b.style = open ? Style::Dashed : backwards ? Style::Red : Style::Blue;
        const Segment& s = segments[b.segment];
        b.x = s.X(b.from);
        b.width = open ? kOpenWidth : backwards ? kMarkWidth : std::max(s.X(b.to) - b.x, 0.0);
        boxes.push_back(b);
    }

    // Overlapping tracks (a table out of order) go to lanes below each other.
    std::vector<size_t> order(boxes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return boxes[a].from < boxes[b].from; });
    std::vector<uint64_t> laneEnd;
    for (size_t i : order) {
        Box& b = boxes[i];
        b.lane = FreeLane(laneEnd, b.from, kMaxLanes);
        laneEnd[b.lane] = std::max(laneEnd[b.lane], b.to);
    }

    // Tracks off the axis: where their start is, at the nearer end of the
    // axis when it is not on it, each wide enough for its number.
    for (Box& b : strays) {
        const Track& t = tracks[b.track];
        const double chip = static_cast<double>(std::to_string(t.number).size()) * kCharWidth + 8;
        b.x = kLeft;
        b.width = chip;
        if (HasOffset(t)) {
            const uint64_t start = static_cast<uint64_t>(t.start);
            const size_t at = SegmentOf(segments, start);
            if (at < segments.size()) {
                const Segment& s = segments[at];
                const bool bytes = !t.Has(kTrackOpen) && !Backwards(t);
                const uint64_t to =
                    bytes ? std::min(static_cast<uint64_t>(t.end) + 1, s.to) : start + 1;
                b.x = s.X(start);
                b.width = std::max(s.X(to) - b.x, chip);
            } else if (start >= lowest) {
                b.x = ClampedX(segments, start) - chip;
            }
        }
        b.x = std::max(kLeft, std::min(b.x, kStripRight - b.width));
    }
    std::stable_sort(strays.begin(), strays.end(),
                     [](const Box& a, const Box& b) { return a.x < b.x; });
    std::vector<double> strayEnd;
    for (Box& b : strays) {
        b.lane = FreeLane(strayEnd, b.x, kMaxStrayLanes);
        strayEnd[b.lane] = std::max(strayEnd[b.lane], b.x + b.width + 2);
    }

    // The table's bytes, where they lie on the axis.
    std::vector<Band> bands;
    for (const ByteRun& run : o.table) {
        if (run.bytes == 0 || run.offset > UINT64_MAX - run.bytes) continue;
        for (const Segment& s : segments) {
            const uint64_t from = std::max(run.offset, s.from);
            const uint64_t to = std::min(run.offset + run.bytes, s.to);
            if (from >= to) continue;
            const double x = s.X(from);
            bands.push_back({x, std::max(s.X(to) - x, 2.0), run});
        }
    }

    PlotLayout l;
    l.addresses = std::move(addresses);
    l.segments = segments;
    l.lowest = lowest;
    l.highest = segments.back().to;
    l.boxes = std::move(boxes);
    l.order = std::move(order);
    l.lanes = std::max<size_t>(laneEnd.size(), 1);
    l.strays = std::move(strays);
    l.strayLanes = strayEnd.size();
    l.bands = std::move(bands);
    l.stripBottom = l.LaneTop(l.lanes - 1) + kLaneHeight;
    l.tableY = l.stripBottom + 5;
    l.axisY = (l.bands.empty() ? l.stripBottom : l.tableY + kTableHeight) + 8;
    l.endsY = l.axisY + (l.addresses.Any() ? 46 : 33);
    l.strayTop = l.endsY + 36;
    l.legendY = (l.strays.empty() ? l.endsY : l.StrayTop(l.strayLanes - 1) + kStrayHeight) + 24;
    l.width = kLeft + kStripWidth + kRight;
    l.height = l.legendY + 66;
    return l;
}

}  // namespace tc::plot
