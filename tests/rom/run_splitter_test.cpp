#include "rom/scan/run_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace tc {
namespace {

std::vector<RunPiece> Split(const std::vector<uint64_t>& t, std::vector<uint32_t> refs = {},
                            uint32_t minCount = 4) {
    SplitRules rules;
    rules.minCount = minCount;
    rules.referenced = refs;
    return SplitRun(t, rules);
}

bool Has(const std::vector<RunPiece>& pieces, uint32_t first, uint32_t count) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](const RunPiece& p) { return p.first == first && p.count == count; });
}

bool StartsAt(const std::vector<RunPiece>& pieces, uint32_t first) {
    return std::any_of(pieces.begin(), pieces.end(), [&](const RunPiece& p) { return p.first == first; });
}

// The 64 KB file of random bytes with ten rising offsets at 3456: every
// 16-bit word lands inside it. The run through the table, as the scan
// reads plain p16le offsets (cut where a target lies 32 KB or more from
// the one before, or at 0000 and FFFF), starts before the table; its
// pieces hold the table exactly.
TEST(RunSplitter, APlainTableInAFileWhereEveryWordLandsInside) {
    std::ifstream in(TC_ROM_DATA_DIR "/random-2026.bin", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(bytes.size(), 0x10000u);
    auto word = [&](uint64_t at) {
        return uint64_t{static_cast<uint8_t>(bytes[at])} | uint64_t{static_cast<uint8_t>(bytes[at + 1])} << 8;
    };
    auto joins = [&](uint64_t a, uint64_t b) {
        const uint64_t x = word(a), y = word(b);
        return x != 0 && x != 0xFFFF && y != 0 && y != 0xFFFF && (x > y ? x - y : y - x) < 0x8000;
    };
    const uint64_t table = 0x3456;
    uint64_t first = table, last = table;
    while (first >= 2 && joins(first - 2, first)) first -= 2;
    while (last + 3 < bytes.size() && joins(last, last + 2)) last += 2;
    ASSERT_LT(first, table) << "the run would start at the table by itself";
    std::vector<uint64_t> run;
    for (uint64_t at = first; at <= last; at += 2) run.push_back(word(at));

    const auto pieces = Split(run);
    const uint32_t at = static_cast<uint32_t>((table - first) / 2);
    EXPECT_TRUE(Has(pieces, at, 10)) << "first entry of the run: " << std::hex << first;
}

TEST(RunSplitter, TablesThatTouchAreCutWhereTheSecondStartsLower) {
    // Songs rising, then patterns that lie below them, rising too.
    const std::vector<uint64_t> t = {0x6600, 0x66AC, 0x6829, 0x6AC7, 0x6C00, 0x6E10,
                                     0x6549, 0x6580, 0x65A2, 0x65C0, 0x65E8};
    const auto pieces = Split(t);
    EXPECT_TRUE(Has(pieces, 0, 6));
    EXPECT_TRUE(Has(pieces, 6, 5));
    EXPECT_TRUE(Has(pieces, 0, 11));  // the whole run, for the score to weigh
    // A dip that stays above where the rise began is no second table:
    // only the rising stretches are cut there.
    const std::vector<uint64_t> dip = {100, 200, 300, 250, 400, 500, 600, 700};
    const auto dipped = Split(dip);
    for (const RunPiece& p : dipped) EXPECT_NE(p.kind, PieceKind::Restart);
    EXPECT_TRUE(Has(dipped, 3, 5));
}

TEST(RunSplitter, TheCodeKeepsAFirstEntryOutOfOrderAndCutsWhereItSays) {
    // Junk, then a table whose first song lies after the others.
    const std::vector<uint64_t> t = {7000, 7100, 9000, 1000, 1200, 1400, 1600, 1800, 50, 60, 70, 80};
    EXPECT_FALSE(StartsAt(Split(t), 2));
    const auto read = Split(t, {2});
    EXPECT_TRUE(Has(read, 2, 6));
    // The table before an entry the code reads ends there.
    EXPECT_TRUE(Has(Split(t, {8}), 3, 5));
    // Two tables in one rising run: only the code tells them apart.
    std::vector<uint64_t> rising;
    for (uint64_t k = 0; k < 20; ++k) rising.push_back(k < 10 ? 0x1000 + k * 0x300 : 0x3000 + k * 0x40);
    const auto cut = Split(rising, {0, 10});
    EXPECT_TRUE(Has(cut, 0, 10));
    EXPECT_TRUE(Has(cut, 10, 10));
    EXPECT_FALSE(Has(Split(rising), 10, 10));
    // References out of range or at entries that land nowhere are let be.
    EXPECT_EQ(Split(rising, {40, 99}), Split(rising));
}

TEST(RunSplitter, EndEntriesOutOfLineAreTrimmed) {
    struct Case {
        const char* name;
        std::vector<uint64_t> t;
        uint32_t first, count;
    } cases[] = {
        {"a first step far beyond the rest", {200, 9000, 9150, 9290, 9450, 9600, 9720}, 1, 6},
        {"a first step no song is that short", {3904, 3912, 4400, 4980, 5500, 6010}, 1, 5},
        {"a last step far beyond the rest", {9000, 9150, 9290, 9450, 9600, 40000}, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pieces = Split(c.t);
        EXPECT_TRUE(Has(pieces, c.first, c.count));
        for (const RunPiece& p : pieces) {
            if (p.first == c.first && p.count == c.count) {
                EXPECT_EQ(p.kind, PieceKind::Trimmed);
            }
        }
    }
}

TEST(RunSplitter, PiecesKeepToTheirRules) {
    std::vector<uint64_t> t;
    uint32_t x = 99;
    for (int k = 0; k < 5000; ++k) {
        x = x * 1103515245 + 12345;
        t.push_back(x % 23 == 0 ? kNoTarget : x >> 8 & 0xFFFF);
    }
    std::vector<uint32_t> refs = {5, 17, 400, 401, 2000, 4999};
    for (uint32_t minCount : {1u, 2u, 4u, 9u}) {
        SplitRules rules;
        rules.minCount = minCount;
        rules.referenced = refs;
        rules.most = 200;
        const auto pieces = SplitRun(t, rules);
        EXPECT_LE(pieces.size(), 200u);
        EXPECT_EQ(pieces, SplitRun(t, rules));
        for (size_t i = 0; i < pieces.size(); ++i) {
            const RunPiece& p = pieces[i];
            ASSERT_LE(uint64_t{p.first} + p.count, t.size());
            EXPECT_GE(p.count, minCount);
            for (uint32_t k = p.first; k < p.first + p.count; ++k) ASSERT_NE(t[k], kNoTarget);
            if (p.kind == PieceKind::Rising) {
                for (uint32_t k = p.first + 1; k < p.first + p.count; ++k) EXPECT_GE(t[k], t[k - 1]);
            }
            if (i > 0) {
                const RunPiece& q = pieces[i - 1];
                EXPECT_TRUE(q.first < p.first || (q.first == p.first && q.count > p.count));
            }
        }
    }
    SplitRules none;
    EXPECT_TRUE(SplitRun({}, none).empty());
    EXPECT_TRUE(SplitRun(std::vector<uint64_t>(10, kNoTarget), none).empty());
}

TEST(RunSplitter, HostileRunsGiveFewPieces) {
    // One value a million times, and a million rising targets.
    const std::vector<uint64_t> same(1000000, 0x8080);
    const auto a = Split(same);
    EXPECT_EQ(a.size(), 1u);
    std::vector<uint64_t> rising(1000000);
    for (uint64_t k = 0; k < rising.size(); ++k) rising[k] = 2 * k;
    const auto b = Split(rising);
    EXPECT_EQ(b, (std::vector<RunPiece>{{0, 1000000, PieceKind::Whole}}));
}

}  // namespace
}  // namespace tc
