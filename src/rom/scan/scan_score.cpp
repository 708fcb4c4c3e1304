#include "rom/scan/scan_score.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "text/numbers.h"

namespace tc::scan {

namespace {

// Song data: a gap between sorted targets below kTiny bytes is no song,
// one below kSmall a short one, one below kSong a small one (a pattern,
// an instrument, a sound effect is often as small); songs are larger.
constexpr uint64_t kTiny = 16, kSmall = 64, kSong = 256;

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

// Bits of evidence that the targets are no accident: their order, and how
// close together they lie in the space they could land in.
double Evidence(const Measures& m, uint32_t distinct) {
    double bits = Rise()(m.count, m.descents);
    const double spread = static_cast<double>(m.high - m.low + 1);
    if (distinct > 1 && spread < static_cast<double>(m.space)) {
        // n targets within spread of space: n (spread / space)^(n - 1),
        // or, where the bytes around give pointers that close by
        // themselves, n share^(n - 1); less what the run's own cut already
        // says of each step.
        const double share = m.share > 0 ? m.share : spread / static_cast<double>(m.space);
        const double cluster = (distinct - 1) * std::log2(1 / std::min(1.0, share)) -
                               std::log2(distinct) - (m.count - 1) * m.stepBits;
        bits += std::max(0.0, cluster);
    }
    return std::max(0.0, bits);
}

// How much it looks like a table of songs, 0 to 1: above all the sizes
// between the targets.
double SongLike(const Measures& m, double sizes, uint32_t distinct) {
    return (0.2 + 0.8 * sizes) * (0.7 + 0.1 * distinct / m.count +
                                  0.1 * double(m.outside) / m.count +
                                  0.1 * (m.terminator && !m.terminatorInFiller ? 1 : 0));
}

// Evidence after what the search takes off; below 0 the score is too,
// still rising with the evidence and with how much the targets look like
// songs.
double Score(double evidence, double song) {
    const double part = 1 - std::exp2(-evidence / kScoreScale);
    return evidence >= 0 ? part * song : part / std::max(song, 0.05);
}

double Corrected(const Measures& m, double evidence) {
    return evidence + m.referenceBits - m.lookElsewhere;
}

double Sizes(const Measures& m) {
    const uint32_t gaps = m.distinct > 1 ? m.distinct - 1 : 0;
    return gaps ? (m.songGaps + 0.6 * m.smallGaps + 0.25 * m.shortGaps) / gaps : 0;
}

}  // namespace

double ReferenceBits(uint32_t k, double expected) {
    if (k == 0) return 0;
    // The chance of k or more: one less the chance of fewer.
    double term = std::exp(-expected), below = 0;
    for (uint32_t i = 0; i < k; ++i) {
        below += term;
        term *= expected / (i + 1);
    }
    const double tail = std::max(1 - below, term);
    return std::clamp(-std::log2(std::min(1.0, tail)), 0.0, kMostBits);
}

double Bound(const Measures& m) {
    const double e = Corrected(m, Evidence(m, m.count));
    return e >= 0 ? Score(e, SongLike(m, 1, m.count)) : Score(e, 1);
}

int ShownScore(double score) {
    return static_cast<int>(std::lround(std::clamp(score, 0.0, 1.0) * 100));
}

double EvidenceAbove(const Measures& m) {
    const uint64_t spread = m.high - m.low + 1;
    const uint64_t cluster =
        spread < m.space ? uint64_t(m.count - 1) * std::bit_width(m.space / spread) : 0;
    return Rise()(m.count, m.descents) + static_cast<double>(cluster);
}

double EvidenceFor(double threshold, double lookElsewhere) {
    const double t = std::min(threshold, 0.999999);
    return -kScoreScale * std::log2(1 - t) + lookElsewhere;
}

double NetEvidence(const Measures& m) { return Corrected(m, Evidence(m, m.distinct)); }

double FullScore(const Measures& m) {
    return Score(Corrected(m, Evidence(m, m.distinct)), SongLike(m, Sizes(m), m.distinct));
}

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

void MeasureGaps(const uint64_t* t, uint32_t n, std::vector<uint64_t>& sorted, Measures& m) {
    sorted.assign(t, t + n);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    m.distinct = static_cast<uint32_t>(sorted.size());
    m.songGaps = m.smallGaps = m.shortGaps = 0;
    const uint64_t most = m.bankSpan / 2;
    for (size_t k = 1; k < sorted.size(); ++k) {
        const uint64_t gap = sorted[k] - sorted[k - 1];
        if (gap > most || gap < kTiny) continue;
        if (gap >= kSong) ++m.songGaps;
        else if (gap >= kSmall) ++m.smallGaps;
        else ++m.shortGaps;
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
                std::to_string(kSong) + " bytes to " + HexForPeople(m.bankSpan / 2) + "), " +
                std::to_string(m.smallGaps) + " small (" + std::to_string(kSmall) + " to " +
                std::to_string(kSong - 1) + "), " + std::to_string(m.shortGaps) + " short");
    r.push_back(!m.terminator ? std::string("no terminator after the table")
                : "terminator " + HexForPeople(*m.terminator) + " after the table" +
                      (m.terminatorInFiller ? ", in filler" : ""));
    const double bits = Evidence(m, m.distinct) + m.referenceBits;
    r.push_back(std::to_string(std::lround(bits)) + " bits of evidence against chance, less " +
                std::to_string(std::lround(m.lookElsewhere)) +
                " that chance finds among the places and layouts tried");
    return r;
}

}  // namespace tc::scan
