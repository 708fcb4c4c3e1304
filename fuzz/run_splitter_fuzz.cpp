// The run splitter over random runs: never a read outside the run, and
// every piece keeps to its rules: inside the run, at least --min-count
// entries that all land somewhere, none twice, at most as many as asked,
// in order; rising pieces rise, pieces from the code start where it reads,
// whole pieces reach from one entry that lands nowhere to the next; the
// same run gives the same pieces.
//
// Input: a byte of --min-count and how many pieces at most, a byte of how
// many entries the code reads (0 to 15), one byte each naming one; then the
// targets, two bytes each (FFFF: lands nowhere).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rom/scan/run_splitter.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    tc::SplitRules rules;
    rules.minCount = 1 + data[0] % 8;
    rules.most = 1 + (data[0] >> 3) * 4;
    const size_t refCount = data[1] % 16;
    size_t at = 2;
    std::vector<uint8_t> refBytes;
    for (size_t k = 0; k < refCount && at < size; ++k) refBytes.push_back(data[at++]);
    std::vector<uint64_t> t;
    for (; at + 1 < size; at += 2) {
        const uint32_t v = uint32_t{data[at]} << 8 | data[at + 1];
        t.push_back(v == 0xFFFF ? tc::kNoTarget : uint64_t{v} * 16);
    }
    std::vector<uint32_t> refs;
    for (uint8_t b : refBytes) refs.push_back(t.empty() ? b : static_cast<uint32_t>(b % (t.size() + 2)));
    rules.referenced = refs;

    const std::vector<tc::RunPiece> pieces = tc::SplitRun(t, rules);
    Check(pieces == tc::SplitRun(t, rules));
    Check(pieces.size() <= rules.most);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const tc::RunPiece& p = pieces[i];
        const uint64_t end = uint64_t{p.first} + p.count;
        Check(end <= t.size() && p.count >= rules.minCount);
        for (uint64_t k = p.first; k < end; ++k) Check(t[k] != tc::kNoTarget);
        if (i > 0) {
            const tc::RunPiece& q = pieces[i - 1];
            Check(q.first < p.first || (q.first == p.first && q.count > p.count));
        }
        switch (p.kind) {
            case tc::PieceKind::Rising:
                for (uint64_t k = p.first + 1; k < end; ++k) Check(t[k] >= t[k - 1]);
                break;
            case tc::PieceKind::Referenced:
                Check(std::find(refs.begin(), refs.end(), p.first) != refs.end());
                break;
            case tc::PieceKind::BeforeReference:
                Check(std::find(refs.begin(), refs.end(), end) != refs.end());
                break;
            case tc::PieceKind::Whole:
                Check(p.first == 0 || t[p.first - 1] == tc::kNoTarget);
                Check(end == t.size() || t[end] == tc::kNoTarget);
                break;
            case tc::PieceKind::Restart:
            case tc::PieceKind::Trimmed: break;
        }
    }
    // With room for them, each stretch whole is among the pieces.
    std::vector<std::pair<size_t, size_t>> stretches;
    for (size_t k = 0; k < t.size();) {
        if (t[k] == tc::kNoTarget) {
            ++k;
            continue;
        }
        size_t e = k;
        while (e < t.size() && t[e] != tc::kNoTarget) ++e;
        if (e - k >= rules.minCount) stretches.push_back({k, e - k});
        k = e;
    }
    if (stretches.size() <= rules.most) {
        for (const auto& stretch : stretches)
            Check(std::any_of(pieces.begin(), pieces.end(), [&](const tc::RunPiece& p) {
                return p.first == stretch.first && p.count == stretch.second;
            }));
    }
    return 0;
}
