#include "rom/scan/table_scan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "rom/scan/run_finder.h"
#include "rom/scan/scan_plan.h"
#include "rom/scan/scan_score.h"

namespace tc {

namespace {

using namespace scan;

// What was tried, in words, and the totals of the progress line.
void Announce(const ScanPlan& plan, uint64_t size, ScanResult& result, ScanProgress* progress) {
    for (const Pass& p : plan.passes) {
        const std::string name = p.split ? "lo/hi" : p.layout.text;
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

// The passes, side by side: each thread takes the next pass not yet taken.
std::vector<Worker> WalkPasses(const RunContext& context, unsigned threads) {
    const size_t passes = context.passes.size();
    if (!threads) threads = std::thread::hardware_concurrency();
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(passes)));
    std::vector<Worker> workers(threads);
    std::atomic<size_t> next{0};
    auto work = [&](Worker& w) {
        for (size_t i; (i = next.fetch_add(1)) < passes;)
            FindRuns(context, w, static_cast<uint16_t>(i));
        ReportFound(context, w);
    };
    std::vector<std::thread> running;
    for (unsigned t = 1; t < threads; ++t) running.emplace_back(work, std::ref(workers[t]));
    work(workers[0]);
    for (std::thread& t : running) t.join();
    return workers;
}

// Best first; a candidate that overlaps a better one of its pass, or
// shares half its bytes with a better one of another, goes.
std::vector<Found> KeepBest(const std::vector<Worker>& workers, const std::vector<Pass>& passes,
                            uint32_t keep, ScanResult& result) {
    std::vector<Found> all;
    for (const Worker& w : workers) {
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
        if (kept.size() >= keep) break;
        const uint64_t begin = f.offset, end = EndOf(passes[f.pass], f.offset, f.count);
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
    return kept;
}

// What a kept one is, spelled out.
TableCandidate SpellOut(const RunContext& context, const Found& f, Worker& scratch) {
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
    }
    ReadTargets(context, p, f.segment, f.offset, f.count, scratch.targets);
    c.starts = scratch.targets;
    Measures m;
    m.space = p.space;
    m.bankSpan = map.bankSpan;
    const uint64_t end = EndOf(p, f.offset, f.count);
    MeasureOrder(c.starts.data(), f.count, f.offset, end, m);
    MeasureGaps(c.starts.data(), f.count, scratch.sorted, m);
    if (f.terminated) m.terminator = p.layout.Pointer().Read(context.bytes + end);
    c.until = m.terminator;
    c.score = static_cast<int>(std::lround(f.fine / 1e4));
    c.reasons = Reasons(m);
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
                             plan.passes};
    const std::vector<Worker> workers = WalkPasses(context, request.threads);
    Worker scratch;
    for (const Found& f : KeepBest(workers, plan.passes, request.keep, result))
        result.candidates.push_back(SpellOut(context, f, scratch));
    return result;
}

}  // namespace tc
