#include "rom/scan/song_ends.h"

#include <algorithm>

#include "rom/scan/code_address.h"
#include "rom/scan/code_reference.h"
#include "rom/scan/song_bounds.h"
#include "rom/scan/table_readers.h"
#include "text/numbers.h"

namespace tc::scan {

namespace {

// Another table of the list ends a song when it is likely a table.
constexpr int kLikelyScore = 50;
// A read of an address tells of a block there with this many bits: a
// reference that chance puts on hardly one address of a file.
constexpr double kBlockBits = 10;
// The bytes after the last song's start searched for such a block.
constexpr uint64_t kMostSong = 0x4000;

struct Search {
    uint64_t last = 0, from = 0, to = 0;  // blocks looked for in [from, to)
    std::vector<Landmark> landmarks;
    double expected = 0;
    bool telling = false;
};

}  // namespace

uint64_t WindowEnd(const RunContext& context, const Pass& p, uint64_t target) {
    const MapPlan& plan = *p.plan;
    const uint64_t size = context.size;
    if (!plan.map) {
        if (p.layout.WidePointer()) return size;
        const int64_t end = plan.shift + 0x10000;
        return end <= 0 ? 0 : std::min<uint64_t>(size, static_cast<uint64_t>(end));
    }
    if (!plan.map->Banked() || target < plan.header) return size;
    const uint64_t span = plan.bankSpan;
    const uint64_t bank = (target - plan.header) / span;
    return std::min(size, plan.header + (bank + 1) * span);
}

std::vector<EndAnswer> FindSongEnds(const RunContext& context, const std::vector<EndQuery>& queries,
                                    const std::vector<ListedTable>& tables) {
    const std::span<const uint8_t> bytes(context.bytes, static_cast<size_t>(context.size));
    CodeReferenceFinder finder;
    std::vector<Search> searches(queries.size());
    bool asked = false;
    for (size_t i = 0; i < queries.size(); ++i) {
        const EndQuery& q = queries[i];
        Search& s = searches[i];
        if (q.starts.empty()) continue;
        s.last = q.starts.back();
        // A song of the table that lies higher ends it; so does another
        // likely table of the list.
        std::optional<size_t> higher;
        for (size_t k = 0; k < q.starts.size(); ++k)
            if (q.starts[k] > s.last && (!higher || q.starts[k] < q.starts[*higher])) higher = k;
        if (higher)
            s.landmarks.push_back({q.starts[*higher], "the song of entry " + std::to_string(*higher)});
        for (const ListedTable& t : tables)
            if (t.score >= kLikelyScore && t.offset > s.last && (t.read || t.rank >= q.rank))
                s.landmarks.push_back({t.offset, "the table at " + HexForPeople(t.offset)});
        EndRules rules;
        rules.landmarks = s.landmarks;
        rules.limit = q.limit;
        const SongEnd first = LastSongEnd(bytes, s.last, rules);
        // Blocks the code reads, where one read tells.
        const CodeSpace space = SpaceOfPlan(*q.pass->plan);
        const std::vector<uint32_t> at = CodeAddresses(*q.pass, q.window, s.last);
        if (at.empty()) continue;
        // One read of the CPU that chance favours least must tell.
        double least = 1e9;
        for (CodeCpu c : space.cpus) {
            CodeSpace one = space;
            one.cpus = {c};
            least = std::min(least, finder.ExpectedByChance({at[0], s.last, 1}, one, context.size));
        }
        s.telling = ReferenceBits(1, least) >= kBlockBits;
        if (!s.telling) continue;
        s.from = s.last + 1;
        s.to = std::min({first.end.value_or(q.limit), q.limit, s.last + kMostSong});
        for (uint64_t o = s.from; o < s.to; ++o)
            for (uint32_t a : CodeAddresses(*q.pass, q.window, o)) finder.Ask({a, o, 1}, space);
        asked = true;
    }
    const bool built = asked && finder.Build(bytes);

    std::vector<EndAnswer> answers(queries.size());
    for (size_t i = 0; i < queries.size(); ++i) {
        const EndQuery& q = queries[i];
        Search& s = searches[i];
        if (q.starts.empty()) {
            answers[i].reason = "the last entry's end is unknown: the table is empty";
            continue;
        }
        if (built && s.telling) {
            const CodeSpace space = SpaceOfPlan(*q.pass->plan);
            bool found = false;
            for (uint64_t o = s.from; o < s.to && !found; ++o) {
                for (uint32_t a : CodeAddresses(*q.pass, q.window, o)) {
                    const CodeTarget t{a, o, 1};
                    const std::vector<CodeReference> refs = finder.Find(t, space);
                    if (refs.empty() || finder.Partial(t, space)) continue;
                    double expected;
                    if (ReferenceEvidence(finder, t, space, refs, context.size, expected) < kBlockBits)
                        continue;
                    s.landmarks.push_back({o, "a block read by `" + refs[0].reader + "` at file " +
                                                  HexForPeople(refs[0].at)});
                    found = true;
                    break;
                }
            }
        }
        EndRules rules;
        rules.landmarks = s.landmarks;
        rules.limit = q.limit;
        const SongEnd end = LastSongEnd(bytes, s.last, rules);
        answers[i] = {end.end, end.reason};
    }
    return answers;
}

}  // namespace tc::scan
