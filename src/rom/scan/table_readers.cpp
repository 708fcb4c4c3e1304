#include "rom/scan/table_readers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

#include "rom/scan/code_address.h"
#include "rom/scan/run_splitter.h"

namespace tc::scan {

namespace {

// Where chance puts fewer references than this on an address, each entry
// of a run is asked for; elsewhere only the candidates' starts.
constexpr double kTelling = 1;
// An entry read with this many bits of evidence starts a table; with
// kCutBits, it also ends the table before it.
constexpr double kStartBits = 3, kCutBits = 8;
// Targets asked for in all, and entries of one run.
constexpr size_t kMostAsked = 250000;
constexpr uint32_t kMostPerRun = 1024;
constexpr uint32_t kMostPieces = 64;

using RunKey = std::tuple<uint16_t, uint32_t, uint8_t, uint64_t, uint32_t>;

RunKey KeyOf(const Found& f) { return {f.pass, f.segment, f.window, f.runOffset, f.runCount}; }

// The bytes a record stride steps over after its fields: where the
// record may begin before the pointer.
uint32_t Trailing(const Pass& p) {
    if (!p.record) return 0;
    const EntryLayout& l = p.layout;
    const uint32_t used = std::max(l.pointerAt + l.pointerBytes, l.bankAt ? *l.bankAt + 1 : 0u);
    return l.size > used ? l.size - used : 0;
}

}  // namespace

double ReferenceEvidence(const CodeReferenceFinder& finder, const CodeTarget& target,
                         const CodeSpace& space, const std::vector<CodeReference>& references,
                         uint64_t size, double& expected) {
    // ARM and Thumb code read one literal alike: one CPU here.
    auto same = [](CodeCpu a, CodeCpu b) {
        auto arm = [](CodeCpu c) { return c == CodeCpu::Arm || c == CodeCpu::Thumb; };
        return a == b || (arm(a) && arm(b));
    };
    // Each CPU's reads of an operand of one width are one way of telling
    // (a 65816's abs,X and its long,X apart): the best of them counts,
    // less the guess of which.
    double best = -1;
    uint32_t ways = 0;
    expected = 0;
    std::vector<CodeCpu> done;
    for (CodeCpu c : space.cpus) {
        if (std::any_of(done.begin(), done.end(), [&](CodeCpu d) { return same(c, d); })) continue;
        done.push_back(c);
        CodeSpace one = space;
        one.cpus.clear();
        for (CodeCpu d : space.cpus)
            if (same(c, d)) one.cpus.push_back(d);
        for (uint8_t width : {2, 3, 4}) {
            double chance = finder.ExpectedByChance(target, one, size, width);
            if (chance <= 0) continue;
            ++ways;
            const auto k = static_cast<uint32_t>(
                std::count_if(references.begin(), references.end(), [&](const CodeReference& r) {
                    return same(r.cpu, c) && r.width == width;
                }));
            // The places the operand lies at besides its reads: each one a
            // read as often as a place of random bytes would be.
            const uint64_t spelled = finder.Occurrences(target, one, c, width);
            const double besides = static_cast<double>(spelled > k ? spelled - k : 0);
            chance = std::max(chance, besides * CodeReferenceFinder::ReadShare(c, width));
            const double bits = ReferenceBits(k, chance);
            if (bits > best) {
                best = bits;
                expected = chance;
            }
        }
    }
    return std::max(0.0, best - std::log2(static_cast<double>(std::max(ways, 1u))));
}

bool TableReaders::EveryFewOfATable(const Pass& p, uint32_t segment, uint64_t offset,
                                    uint32_t count) const {
    // Any shorter stride of the group that steps evenly into this one: the
    // plain pointer, or a record of which this reads every second, third...
    for (uint16_t index : context_.groups[p.group].passes) {
        const Pass& shorter = context_.passes[index];
        if (shorter.layout.size >= p.layout.size || p.layout.size % shorter.layout.size != 0)
            continue;
        const uint64_t n = uint64_t{count - 1} * (p.layout.size / shorter.layout.size) + 1;
        if (n > kMostPerRun) continue;
        std::vector<uint64_t> all;
        if (!ReadTargets(context_, shorter, segment, offset, static_cast<uint32_t>(n), all))
            continue;
        uint64_t rising = 0;
        for (uint64_t k = 1; k < n; ++k) rising += all[k] > all[k - 1];
        if (rising * 4 >= (n - 1) * 3) return true;
    }
    return false;
}

struct TableReaders::Run {
    RunKey key;
    std::vector<uint64_t> starts;  // the founds' first entries in it
};

std::vector<CodeTarget> TableReaders::TargetsAt(const Pass& p, uint8_t window,
                                                uint64_t offset) const {
    const EntryLayout& l = p.layout;
    const uint32_t bytes =
        p.split ? 1
                : std::min<uint32_t>(4, std::max(l.pointerAt + l.pointerBytes,
                                                 l.bankAt ? *l.bankAt + 1 : 0u));
    std::vector<CodeTarget> targets;
    for (uint32_t a : CodeAddresses(p, window, offset)) targets.push_back({a, offset, bytes});
    return targets;
}

double TableReaders::Expected(const Pass& p, uint8_t window, uint64_t offset) const {
    const CodeSpace space = SpaceOfPlan(*p.plan);
    double most = 0;
    for (const CodeTarget& t : TargetsAt(p, window, offset))
        most = std::max(most, finder_.ExpectedByChance(t, space, context_.size));
    return most;
}

EntryReads TableReaders::Reads(const Pass& p, uint8_t window, uint64_t offset, bool columns) const {
    EntryReads best;
    if (!built_) return best;
    const CodeSpace space = SpaceOfPlan(*p.plan);
    const uint32_t shifts = columns ? Trailing(p) : 0;
    // The best of several columns is worth that much less.
    const double tries = std::log2(static_cast<double>(shifts) + 1);
    bool first = true;
    for (uint32_t j = 0; j <= shifts && j <= offset; ++j) {
        for (const CodeTarget& t : TargetsAt(p, window, offset - j)) {
            EntryReads r;
            r.references = finder_.Find(t, space);
            r.partial = finder_.Partial(t, space);
            const double bits =
                ReferenceEvidence(finder_, t, space, r.references, context_.size, r.expected);
            r.bits = r.partial ? 0 : std::max(0.0, bits - tries);
            r.column = j;
            if (first || r.bits > best.bits) best = std::move(r);
            first = false;
        }
    }
    return best;
}

EntryReads TableReaders::ReadsAt(const Pass& p, uint8_t window, uint64_t offset) const {
    return Reads(p, window, offset, true);
}

void TableReaders::Look(const std::vector<Found>& founds) {
    size_t asked = 0;
    auto ask = [&](const Pass& p, uint8_t window, uint64_t offset, bool columns) {
        const CodeSpace space = SpaceOfPlan(*p.plan);
        const uint32_t shifts = columns ? Trailing(p) : 0;
        for (uint32_t j = 0; j <= shifts && j <= offset; ++j) {
            for (const CodeTarget& t : TargetsAt(p, window, offset - j)) {
                finder_.Ask(t, space);
                ++asked;
            }
        }
    };
    // Every candidate's start first, the best first; the columns of a
    // record where a read tells which.
    for (const Found& f : founds) {
        if (asked >= kMostAsked) break;
        const Pass& p = context_.passes[f.pass];
        const bool telling = Expected(p, f.window, f.offset) < kTelling;
        ask(p, f.window, f.offset, telling);
        if (f.runOffset != f.offset && telling) ask(p, f.window, f.runOffset, true);
    }
    // Then every entry of the runs, where a reference tells something.
    std::map<RunKey, bool> seen;
    for (const Found& f : founds) {
        if (asked >= kMostAsked) break;
        if (!seen.emplace(KeyOf(f), true).second) continue;
        const Pass& p = context_.passes[f.pass];
        if (p.split || Expected(p, f.window, f.runOffset) >= kTelling) continue;
        const uint32_t n = std::min(f.runCount, kMostPerRun);
        for (uint32_t k = 1; k < n && asked < kMostAsked; ++k)
            ask(p, f.window, f.runOffset + uint64_t{k} * p.layout.size, false);
    }
    built_ = finder_.Build({context_.bytes, static_cast<size_t>(context_.size)});
}

std::vector<Found> TableReaders::Rescore(const std::vector<Found>& founds) const {
    // The runs, in the order of their best piece.
    std::vector<Run> runs;
    std::map<RunKey, size_t> index;
    for (const Found& f : founds) {
        const auto [it, added] = index.emplace(KeyOf(f), runs.size());
        if (added) runs.push_back({KeyOf(f), {}});
        runs[it->second].starts.push_back(f.offset);
    }
    std::vector<Found> out;
    std::vector<uint64_t> targets, sorted;
    for (const Run& run : runs) {
        const auto [passIndex, segment, window, runOffset, runCount] = run.key;
        const Pass& p = context_.passes[passIndex];
        if (!ReadTargets(context_, p, segment, runOffset, runCount, targets)) continue;
        const uint32_t stride = p.split ? 1 : p.layout.size;
        // Lambdas take copies: not every compiler lets them name a binding.
        auto offsetOf = [&, base = runOffset](uint32_t k) { return base + uint64_t{k} * stride; };
        // What the code says of each entry: every one where a reference
        // tells something, else the candidates' starts.
        const bool telling = !p.split && Expected(p, window, runOffset) < kTelling;
        std::vector<EntryReads> reads(runCount);
        std::vector<bool> known(runCount, false);
        auto readsOf = [&, at = window](uint32_t k) -> const EntryReads& {
            // Where chance puts reads everywhere, they tell nothing.
            if (!known[k] && telling) reads[k] = Reads(p, at, offsetOf(k), p.record);
            known[k] = true;
            return reads[k];
        };
        std::vector<uint32_t> referenced;
        std::vector<bool> cut(runCount, false);
        if (telling) {
            for (uint32_t k = 0; k < runCount && k < kMostPerRun; ++k) {
                const double bits = readsOf(k).bits;
                if (bits >= kStartBits) referenced.push_back(k);
                cut[k] = bits >= kCutBits;
            }
        }
        std::vector<RunPiece> pieces;
        if (p.split) {
            pieces.push_back({0, runCount, PieceKind::Whole});
        } else {
            SplitRules rules;
            rules.minCount = context_.minCount;
            rules.referenced = referenced;
            rules.most = kMostPieces;
            pieces = SplitRun(targets, rules);
        }
        // How strongly the data favours reading these bytes so at all:
        // the best of its pieces, those it leaves out besides.
        const size_t firstOut = out.size();
        double strongest = -1e9;
        for (const RunPiece& piece : pieces) {
            const uint64_t* t = targets.data() + piece.first;
            const EntryReads& r = readsOf(piece.first);
            const uint64_t offset = offsetOf(piece.first);
            const Measures m =
                MeasurePiece(context_, p, segment, offset, piece.count, t, r.bits, sorted);
            if (!Distinct(m)) continue;
            strongest = std::max(strongest, NetEvidence(m));
            if (!p.split && HoldsTwoTables({t, piece.count}, context_.minCount)) continue;
            if (p.record && EveryFewOfATable(p, segment, offset, piece.count)) continue;
            // A table the code says begins inside is no part of this one.
            bool inner = false;
            for (uint32_t k = piece.first + 1; k < piece.first + piece.count && !inner; ++k)
                inner = cut[k];
            if (inner) continue;
            Found f;
            f.rank = FullScore(m);
            f.evidence = NetEvidence(m);
            f.count = piece.count;
            f.offset = offset;
            f.runOffset = runOffset;
            f.runCount = runCount;
            f.segment = segment;
            f.pass = passIndex;
            f.window = window;
            f.column = static_cast<uint8_t>(r.bits > 0 ? r.column : 0);
            f.terminated = m.terminator.has_value();
            out.push_back(f);
        }
        for (size_t i = firstOut; i < out.size(); ++i) out[i].reading = strongest;
    }
    return out;
}

}  // namespace tc::scan
