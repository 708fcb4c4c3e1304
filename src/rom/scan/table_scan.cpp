#include "rom/scan/table_scan.h"

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <thread>

#include "rom/scan/code_address.h"
#include "rom/scan/run_finder.h"
#include "rom/scan/scan_plan.h"
#include "rom/scan/scan_score.h"
#include "rom/scan/song_bounds.h"
#include "rom/scan/song_ends.h"
#include "rom/scan/table_readers.h"
#include "text/numbers.h"

namespace tc {

namespace {

using namespace scan;

// Reads of a table named in the reasons, at most.
constexpr size_t kReasonReads = 3;
// Of two readings of the same bytes, the evidence decides where it favours
// one by this many bits; nearer, so does the score.
constexpr double kReadingMargin = 4, kRankSlack = 0.15;

// A record stride's layouts: "p16le,x3" and its kin are named together.
std::string LayoutName(const Pass& p) {
    if (p.split) return "lo/hi";
    if (!p.record) return p.layout.text;
    const std::string& t = p.layout.text;
    return t.substr(0, t.rfind(',')) + ",xN";
}

// What was tried, in words, and the totals of the progress line.
void Announce(const ScanPlan& plan, uint64_t size, ScanResult& result, ScanProgress* progress) {
    for (const Pass& p : plan.passes) {
        std::string name = LayoutName(p);
        if (p.record)
            name = name.substr(0, name.size() - 1) + "1 to " + name.substr(0, name.size() - 1) +
                   std::to_string(kMostRecordStep);
        if (std::find(result.layouts.begin(), result.layouts.end(), name) == result.layouts.end())
            result.layouts.push_back(name);
        if (std::find(result.maps.begin(), result.maps.end(), p.plan->name) == result.maps.end())
            result.maps.push_back(p.plan->name);
    }
    if (progress) {
        uint64_t total = 0;
        for (const Pass& p : plan.passes) total += PassBytes(p, plan.passes, size);
        progress->bytesTotal = total;
        progress->passes = static_cast<uint32_t>(plan.passes.size());
    }
}

// The groups of passes, side by side: each thread takes the next group not
// yet taken.
std::vector<Worker> WalkGroups(const RunContext& context, unsigned threads) {
    const size_t groups = context.groups.size();
    if (!threads) threads = std::thread::hardware_concurrency();
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(std::max<size_t>(groups, 1))));
    std::vector<Worker> workers(threads);
    std::atomic<size_t> next{0};
    auto work = [&](Worker& w) {
        for (size_t i; (i = next.fetch_add(1)) < groups;)
            FindRuns(context, w, static_cast<uint16_t>(i));
        ReportFound(context, w);
    };
    std::vector<std::thread> running;
    for (unsigned t = 1; t < threads; ++t) running.emplace_back(work, std::ref(workers[t]));
    work(workers[0]);
    for (std::thread& t : running) t.join();
    return workers;
}

// Where a found one lies: its first byte and one past its last.
std::pair<uint64_t, uint64_t> Extent(const Found& f, const std::vector<Pass>& passes) {
    return {f.offset - f.column, EndOf(passes[f.pass], f.offset, f.count) - f.column};
}

// Candidates taken one by one, each kept unless it clashes with one kept
// before: of the same pass, where they overlap at all; of another, where
// they share half the bytes of the smaller.
class Kept {
public:
    explicit Kept(const std::vector<Pass>& passes) : passes_(passes) {}
    // Whether f clashes with one taken: where margin is given, with a
    // reading at least margin bits stronger than f's and a score not much
    // below (a reading of bytes a step apart is stronger, and no table).
    bool Clashes(const Found& f, bool samePassToo, std::optional<double> margin = {}) const {
        const auto [begin, end] = Extent(f, passes_);
        for (auto it = taken_.lower_bound(begin > longest_ ? begin - longest_ : 0);
             it != taken_.end() && it->first < end; ++it) {
            const uint64_t a = std::max(begin, it->first), b = std::min(end, it->second.end);
            if (a >= b) continue;
            if (margin && (it->second.reading < f.reading + *margin ||
                           it->second.rank < f.rank - kRankSlack))
                continue;
            const uint64_t smaller = std::min(end - begin, it->second.end - it->first);
            if (it->second.pass == f.pass ? samePassToo : (b - a) * 2 >= smaller) return true;
        }
        return false;
    }
    void Take(const Found& f) {
        const auto [begin, end] = Extent(f, passes_);
        taken_.insert({begin, {end, f.pass, f.reading, f.rank}});
        longest_ = std::max(longest_, end - begin);
    }

private:
    struct Taken {
        uint64_t end;
        uint16_t pass;
        double reading, rank;
    };
    const std::vector<Pass>& passes_;
    std::multimap<uint64_t, Taken> taken_;  // by first byte
    uint64_t longest_ = 0;
};

// Best first. Of two readings of the same bytes in different layouts or
// phases, the one the evidence favours (its run's, taken whole) is the
// right one, however songlike the other; then a candidate that overlaps a
// better one of its pass, or shares half its bytes with a better one of
// another, goes.
std::vector<Found> KeepBest(std::vector<Found> all, const std::vector<Pass>& passes, uint32_t keep) {
    std::sort(all.begin(), all.end(), [](const Found& a, const Found& b) {
        if (a.reading != b.reading) return a.reading > b.reading;
        return a.evidence != b.evidence ? a.evidence > b.evidence : Better(a, b);
    });
    Kept readings(passes);
    std::vector<Found> right;
    for (const Found& f : all) {
        if (readings.Clashes(f, false, kReadingMargin)) continue;
        readings.Take(f);
        right.push_back(f);
    }
    std::sort(right.begin(), right.end(), Better);
    Kept taken(passes);
    std::vector<Found> kept;
    for (const Found& f : right) {
        if (kept.size() >= keep) break;
        if (taken.Clashes(f, true)) continue;
        taken.Take(f);
        kept.push_back(f);
    }
    return kept;
}

// The layout that reads a record from where the code reads it: the
// pointer column after column bytes.
EntryLayout WithColumn(const EntryLayout& l, uint32_t column) {
    if (column == 0) return l;
    EntryLayout out = l;
    const uint32_t trailing = l.size - std::max(l.pointerAt + l.pointerBytes,
                                                l.bankAt ? *l.bankAt + 1 : 0u);
    std::string base = l.text.substr(0, l.text.rfind(','));
    out.text = "x" + std::to_string(column) + "," + base +
               (trailing > column ? ",x" + std::to_string(trailing - column) : "");
    out.pointerAt += column;
    if (out.bankAt) *out.bankAt += column;
    return out;
}

// What a kept one is, spelled out: its place, its entries and the code
// that reads it, and a song header before it.
TableCandidate SpellOut(const RunContext& context, const TableReaders& readers, const Found& f,
                        Worker& scratch) {
    const Pass& p = context.passes[f.pass];
    const MapPlan& map = *p.plan;
    TableCandidate c;
    c.offset = f.offset;
    c.split = p.split;
    if (p.split) c.hiOffset = f.offset + f.count;
    c.layout = p.layout;
    c.count = f.count;
    c.header = map.header;
    c.headerGiven = map.headerGiven;
    if (map.map) {
        AddressMap m = map.windows[f.window];
        if (p.decode == Decode::FixedBank) m.bank = map.segments[f.segment].bank;
        c.map = m;
    } else {
        c.base = map.base;
        c.strip = map.strip;
    }
    if (map.bankAdd && p.decode == Decode::EntryBank) c.bankAdd = map.bankAdd;
    ReadTargets(context, p, f.segment, f.offset, f.count, scratch.targets);
    c.starts = scratch.targets;

    const EntryReads reads = readers.ReadsAt(p, f.window, f.offset);
    const Measures m =
        MeasurePiece(context, p, f.segment, f.offset, f.count, c.starts.data(), reads.bits,
                     scratch.sorted);
    c.until = m.terminator;
    c.rank = FullScore(m);
    c.score = ShownScore(c.rank);
    c.reasons = Reasons(m);

    // The code that reads it, weighed against what chance puts there.
    const std::vector<uint32_t> named = CodeAddresses(p, f.window, f.offset - reads.column);
    if (reads.references.empty()) {
        if (!named.empty())
            c.reasons.push_back("no code found that reads address " + HexForPeople(named[0]));
    } else {
        for (size_t k = 0; k < reads.references.size() && k < kReasonReads; ++k)
            c.reasons.push_back(reads.references[k].Reason());
        if (reads.references.size() > kReasonReads)
            c.reasons.push_back(std::to_string(reads.references.size() - kReasonReads) +
                                " more reads of it");
        if (reads.partial)
            c.reasons.push_back("its address lies in the file too often to tell anything");
        else if (reads.expected >= 0.05)
            c.reasons.push_back("chance puts " + std::to_string(reads.expected).substr(0, 4) +
                                " such reads of an address in a file this size");
    }
    // A record: the column the code reads it from.
    if (p.record) {
        c.layout = WithColumn(p.layout, f.column);
        c.offset = f.offset - f.column;
        c.reasons.push_back("records of " + std::to_string(p.layout.size) +
                            " bytes, the pointer at byte " + std::to_string(c.layout.pointerAt) +
                            " of each");
    }
    // A song header: the command starts after it. A byte that ends an
    // entry of the same kind just before is that entry's, not a count.
    const uint64_t before = c.offset >= p.layout.size ? c.offset - p.layout.size : 0;
    std::vector<uint64_t> previous;
    const bool entryBefore = c.offset >= p.layout.size && !p.split &&
                             ReadTargets(context, p, f.segment, before, 1, previous);
    const std::span<const uint8_t> bytes(context.bytes, static_cast<size_t>(context.size));
    if (!p.split && !entryBefore) {
        if (const auto h = FindSongHeader(bytes, c.offset, p.layout.size, c.starts, context.minCount)) {
            c.reasons.push_back(h->Reason());
            if (h->pointers > 0) {
                c.offset = h->tableAt;
                c.starts.erase(c.starts.begin(), c.starts.begin() + h->pointers);
                c.count -= h->pointers;
            }
        }
    } else if (!p.split && !p.record) {
        // The run may have been cut just after a header's pointers, which
        // lie away from the songs: a count before one or two entries that
        // point elsewhere.
        for (uint32_t k = 1; k <= 2; ++k) {
            const uint64_t size = p.layout.size;
            if (c.offset < k * size ||
                !ReadTargets(context, p, f.segment, c.offset - k * size, k, previous))
                break;
            std::vector<uint64_t> all = previous;
            all.insert(all.end(), c.starts.begin(), c.starts.end());
            const auto h =
                FindSongHeader(bytes, c.offset - k * size, p.layout.size, all, context.minCount);
            if (h && h->pointers == k) {
                c.reasons.push_back(h->Reason());
                break;
            }
        }
    }
    return c;
}

}  // namespace

ScanResult ScanTables(const GameFile& file, const ScanRequest& request) {
    ScanResult result;
    const ScanPlan plan = PlanScan(file, request);
    Announce(plan, file.Size(), result, request.progress);
    const RunContext context{file,
                             file.All().data(),
                             file.Size(),
                             std::max<uint32_t>(request.minCount, 2),
                             size_t{std::max<uint32_t>(request.keep, 1)} * 16 + 4096,
                             request.progress,
                             plan.passes,
                             plan.groups};
    const std::vector<Worker> workers = WalkGroups(context, request.threads);
    std::vector<Found> all;
    for (const Worker& w : workers) {
        all.insert(all.end(), w.pool.begin(), w.pool.end());
        result.found += w.found;
    }
    // The best of all, whatever thread found them: the same list however
    // many walked.
    std::sort(all.begin(), all.end(), Better);
    if (all.size() > context.poolSize) all.resize(context.poolSize);

    // The code that reads them: one pass over the file for all.
    TableReaders readers(context);
    readers.Look(all);
    const std::vector<Found> rescored = readers.Rescore(all);
    const std::vector<Found> kept =
        KeepBest(rescored, plan.passes, std::max<uint32_t>(request.keep, 1));

    Worker scratch;
    std::vector<EndQuery> queries;
    std::vector<ListedTable> tables;
    for (const Found& f : kept) {
        result.candidates.push_back(SpellOut(context, readers, f, scratch));
        const TableCandidate& c = result.candidates.back();
        const Pass& p = plan.passes[f.pass];
        EndQuery q;
        q.pass = &p;
        q.window = f.window;
        q.starts = c.starts;
        if (!q.starts.empty()) q.limit = WindowEnd(context, p, q.starts.back());
        q.rank = c.rank;
        queries.push_back(std::move(q));
        tables.push_back({c.offset, c.score, c.rank, readers.ReadsAt(p, f.window, f.offset).bits >= 3});
    }
    // Where each last song ends.
    const std::vector<EndAnswer> ends = FindSongEnds(context, queries, tables);
    for (size_t i = 0; i < ends.size(); ++i) {
        TableCandidate& c = result.candidates[i];
        c.end = ends[i].end;
        c.reasons.push_back(ends[i].reason);
    }
    // The order the scores say, the place after.
    std::stable_sort(result.candidates.begin(), result.candidates.end(),
                     [](const TableCandidate& a, const TableCandidate& b) { return a.rank > b.rank; });
    return result;
}

}  // namespace tc
