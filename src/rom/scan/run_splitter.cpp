#include "rom/scan/run_splitter.h"

#include <algorithm>

namespace tc {

namespace {

struct Splitter {
    std::span<const uint64_t> t;
    uint32_t minCount;
    uint32_t most;
    std::vector<RunPiece> pieces;

    bool Full() const { return pieces.size() >= most; }

    void Offer(uint32_t first, uint32_t end, PieceKind kind) {
        if (Full() || end <= first || end - first < minCount) return;
        const RunPiece p{first, end - first, kind};
        for (const RunPiece& q : pieces)
            if (q.first == p.first && q.count == p.count) return;
        pieces.push_back(p);
    }

    // The entry after first where the targets fall below where their rise
    // began at first, or end.
    uint32_t NextRestart(uint32_t first, uint32_t end) const {
        for (uint32_t k = first + 1; k < end; ++k)
            if (t[k] < t[k - 1] && t[k] < t[first]) return k;
        return end;
    }

    // The piece without its end entries while they are out of line.
    void OfferTrimmed(uint32_t first, uint32_t end) {
        if (end - first <= minCount || end - first < 3) return;
        auto step = [&](uint32_t k) { return t[k + 1] > t[k] ? t[k + 1] - t[k] : t[k] - t[k + 1]; };
        std::vector<uint64_t> inner;
        for (uint32_t k = first + 1; k + 2 < end; ++k) inner.push_back(step(k));
        if (inner.empty()) return;
        std::nth_element(inner.begin(), inner.begin() + inner.size() / 2, inner.end());
        const uint64_t median = inner[inner.size() / 2];
        // A repeated target is no step at all; a tiny one is out of line
        // only among steps a song could take.
        auto outOfLine = [&](uint64_t s) {
            return (s > 0 && s < kTinyStep && median >= kTinyStep) ||
                   (median > 0 && s / kStepsOutOfLine > median);
        };
        uint32_t a = first, b = end;
        while (b - a > minCount && outOfLine(step(a))) ++a;
        while (b - a > minCount && outOfLine(step(b - 2))) --b;
        if (a != first || b != end) Offer(a, b, PieceKind::Trimmed);
    }
};

}  // namespace

bool HoldsTwoTables(std::span<const uint64_t> t, uint32_t minCount) {
    const size_t n = t.size();
    minCount = std::max<uint32_t>(minCount, 2);
    // A stretch [a, b) rises at three steps of four or more.
    auto rising = [&](size_t a, size_t b) {
        size_t up = 0;
        for (size_t k = a + 1; k < b; ++k) up += t[k] > t[k - 1];
        return up * 4 >= (b - a - 1) * 3;
    };
    bool before = false;  // the stretch before the current one is a table
    for (size_t g = 0; g < n;) {
        size_t next = g + 1;
        while (next < n && !(t[next] < t[next - 1] && t[next] < t[g])) ++next;
        const bool table = next - g >= minCount && rising(g, next);
        if (before && table) return true;
        before = table;
        g = next;
    }
    return false;
}

std::string_view PieceName(PieceKind kind) {
    switch (kind) {
        case PieceKind::Whole: return "whole run";
        case PieceKind::Referenced: return "from an entry the code reads";
        case PieceKind::BeforeReference: return "up to an entry the code reads";
        case PieceKind::Restart: return "between restarts of the rise";
        case PieceKind::Rising: return "rising";
        case PieceKind::Trimmed: return "trimmed of entries out of line";
    }
    return "";
}

std::vector<RunPiece> SplitRun(std::span<const uint64_t> targets, const SplitRules& rules) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(targets.size(), UINT32_MAX));
    Splitter s{targets.first(n), std::max<uint32_t>(rules.minCount, 1), rules.most, {}};

    // Stretches of entries that all land somewhere.
    struct Stretch {
        uint32_t first, end;
    };
    std::vector<Stretch> stretches;
    for (uint32_t k = 0; k < n;) {
        if (targets[k] == kNoTarget) {
            ++k;
            continue;
        }
        uint32_t e = k;
        while (e < n && targets[e] != kNoTarget) ++e;
        stretches.push_back({k, e});
        k = e;
    }
    // The stretch that holds entry k, which has a target.
    auto stretchOf = [&](uint32_t k) -> const Stretch& {
        return *(std::upper_bound(stretches.begin(), stretches.end(), k,
                                  [](uint32_t v, const Stretch& st) { return v < st.first; }) -
                 1);
    };

    for (const Stretch& st : stretches) s.Offer(st.first, st.end, PieceKind::Whole);

    // Where the code says a table begins.
    std::vector<uint32_t> refs;
    for (uint32_t r : rules.referenced)
        if (r < n && targets[r] != kNoTarget) refs.push_back(r);
    std::sort(refs.begin(), refs.end());
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
    for (size_t i = 0; i < refs.size() && !s.Full(); ++i) {
        const uint32_t r = refs[i];
        const Stretch& st = stretchOf(r);
        uint32_t end = st.end;
        if (i + 1 < refs.size() && refs[i + 1] < end) end = refs[i + 1];
        // The entry the code reads stays even when it does not rise with
        // the rest.
        const uint32_t rise = r + 1 < end && targets[r] > targets[r + 1] ? r + 1 : r;
        s.Offer(r, s.NextRestart(rise, end), PieceKind::Referenced);
        s.Offer(r, end, PieceKind::Referenced);
        // The table before it ends there.
        uint32_t from = st.first;
        if (i > 0 && refs[i - 1] >= st.first) from = refs[i - 1];
        for (uint32_t g = from; g < r;) {
            const uint32_t next = s.NextRestart(g, r);
            if (next == r) {
                s.Offer(g, r, PieceKind::BeforeReference);
                break;
            }
            g = next;
        }
    }

    // Where a second table starts lower than the first began.
    std::vector<RunPiece> restarts, rising;
    for (const Stretch& st : stretches) {
        for (uint32_t g = st.first; g < st.end;) {
            const uint32_t next = s.NextRestart(g, st.end);
            if ((g != st.first || next != st.end) && next - g >= s.minCount)
                restarts.push_back({g, next - g, PieceKind::Restart});
            g = next;
        }
        for (uint32_t a = st.first; a < st.end;) {
            uint32_t b = a + 1;
            while (b < st.end && targets[b] >= targets[b - 1]) ++b;
            if (b - a >= s.minCount) rising.push_back({a, b - a, PieceKind::Rising});
            a = b;
        }
    }
    for (const RunPiece& p : restarts) s.Offer(p.first, p.first + p.count, p.kind);
    for (const RunPiece& p : rising) s.Offer(p.first, p.first + p.count, p.kind);
    for (const RunPiece& p : restarts) s.OfferTrimmed(p.first, p.first + p.count);
    for (const RunPiece& p : rising) s.OfferTrimmed(p.first, p.first + p.count);
    for (const Stretch& st : stretches)
        if (st.end - st.first >= s.minCount) s.OfferTrimmed(st.first, st.end);

    std::vector<RunPiece> out = std::move(s.pieces);
    std::stable_sort(out.begin(), out.end(), [](const RunPiece& a, const RunPiece& b) {
        return a.first != b.first ? a.first < b.first : a.count > b.count;
    });
    return out;
}

}  // namespace tc
