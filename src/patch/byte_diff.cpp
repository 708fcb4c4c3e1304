#include "patch/byte_diff.h"

#include <algorithm>
#include <cstring>

namespace tc {

namespace {

// The first position from `at` where a and b differ, or `end`: whole
// blocks compared with memcmp first, which the library does many bytes at
// a time.
uint64_t FirstDifference(const uint8_t* a, const uint8_t* b, uint64_t at, uint64_t end) {
    constexpr uint64_t kBlock = 256;
    while (end - at >= kBlock && std::memcmp(a + at, b + at, kBlock) == 0) at += kBlock;
    while (at < end && a[at] == b[at]) ++at;
    return at;
}

// The first position from `at` where a and b agree, or `end`.
uint64_t FirstAgreement(const uint8_t* a, const uint8_t* b, uint64_t at, uint64_t end) {
    while (at < end && a[at] != b[at]) ++at;
    return at;
}

}  // namespace

std::vector<ByteRun> ChangedRuns(std::span<const uint8_t> source, std::span<const uint8_t> target,
                                 uint64_t gap) {
    std::vector<ByteRun> runs;
    const uint64_t common = std::min(source.size(), target.size());
    auto add = [&](uint64_t from, uint64_t to) {
        if (!runs.empty() && from - (runs.back().offset + runs.back().bytes) <= gap)
            runs.back().bytes = to - runs.back().offset;
        else
            runs.push_back({from, to - from});
    };
    uint64_t at = 0;
    for (;;) {
        at = FirstDifference(source.data(), target.data(), at, common);
        if (at == common) break;
        const uint64_t to = FirstAgreement(source.data(), target.data(), at, common);
        add(at, to);
        at = to;
    }
    if (target.size() > common) add(common, target.size());
    return runs;
}

uint64_t RunBytes(const std::vector<ByteRun>& runs) {
    uint64_t total = 0;
    for (const ByteRun& r : runs) total += r.bytes;
    return total;
}

}  // namespace tc
