// Time per track of splitting and computing, and how it grows with the input.
// "first" is a round whose arrays need fresh storage (as the first round of a
// run does); "again" is the best of a few repeats of the same round.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "calc/calc_state.h"

namespace {

struct Figures {
    double splitNs = 0;    // per track
    double computeNs = 0;  // per track
    double Total() const { return splitNs + computeNs; }
};

std::string PointerText(size_t chars) {
    static const char kHex[] = "0123456789ABCDEF";
    std::mt19937 rng(7);
    std::string text(chars, '0');
    for (char& c : text) c = kHex[rng() & 15u];
    return text;
}

Figures Round(double tracks) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    tc::SplitPointers();
    const auto t1 = Clock::now();
    tc::ComputeTracks();
    const auto t2 = Clock::now();
    return {std::chrono::duration<double, std::nano>(t1 - t0).count() / tracks,
            std::chrono::duration<double, std::nano>(t2 - t1).count() / tracks};
}

struct Result {
    Figures first, again;
};

Result Measure(size_t chars) {
    tc::CalcSettings& s = tc::Settings();
    s.EndianOpt = 1;
    s.StripAmt = "8000";
    s.BaseOffset = "70000";
    s.Negfix = 1;
    s.PointerText = "1234";  // a small round gives the storage back
    tc::SplitPointers();
    s.PointerText = PointerText(chars);
    const double tracks = static_cast<double>(chars / 4);
    Result r;
    r.first = Round(tracks);
    r.again = Round(tracks);
    for (int run = 0; run < 3; ++run) {
        const Figures f = Round(tracks);
        if (f.Total() < r.again.Total()) r.again = f;
    }
    return r;
}

void Row(const char* kind, size_t chars, const Figures& f) {
    std::printf("%-6s %10zu %9zu %13.1f %15.1f %13.1f\n", kind, chars, chars / 4, f.splitNs,
                f.computeNs, f.Total());
}

}  // namespace

int main() {
    const size_t sizes[][2] = {{32768, 4 * 32768}, {1u << 20, 4u << 20}};
    std::printf("%-6s %10s %9s %13s %15s %13s\n", "round", "chars", "tracks", "split ns/trk",
                "compute ns/trk", "total ns/trk");
    for (const auto& pair : sizes) {
        const Result small = Measure(pair[0]);
        const Result large = Measure(pair[1]);
        Row("first", pair[0], small.first);
        Row("first", pair[1], large.first);
        Row("again", pair[0], small.again);
        Row("again", pair[1], large.again);
        // Total time grows by 4x per-track ratio when the input grows 4x.
        std::printf("growth for 4x the input (%zu -> %zu chars): first %.2fx, again %.2fx"
                    " (linear: 4x)\n\n",
                    pair[0], pair[1], 4 * large.first.Total() / small.first.Total(),
                    4 * large.again.Total() / small.again.Total());
    }
    return 0;
}
