/*
 * Checks two song-bound helpers: FindSongHeader, which looks just before a run of table entries
 * for a count byte, optionally followed by pointers to other data, and LastSongEnd, which decides
 * where the last song stops from filler runs, landmarks and a limit. Each test builds bytes by
 * hand or takes a generated console game, runs every case under SCOPED_TRACE, and compares both
 * the numbers and the exact reason text, so a change to a message's wording must be made here too.
 */
#include "rom/scan/song_bounds.h"

#include <gtest/gtest.h>

#include "console_games.h"

namespace tc {
namespace {

// Views the string's bytes as unsigned without copying; the string must outlive the span.
std::span<const uint8_t> Span(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Entries are 2 bytes wide and every other byte is 0x55, so only the count byte varies between
// cases. The twelve targets run 0x180 apart from 0x2000. A count equal to the entries left after
// some leading pointers makes a header: count 11 with the first target moved to 0x9000 reads as
// one pointer then 11 entries, so tableAt is 0x103.
TEST(SongBounds, ACountByteBeforeTheEntries) {
    // Twelve entries at 0x101, the byte before them at 0x100.
    std::vector<uint64_t> targets;
    for (uint64_t k = 0; k < 12; ++k) targets.push_back(0x2000 + k * 0x180);
    struct Case {
        const char* name;
        uint8_t count;
        std::vector<uint64_t> targets;
        // How many leading pointers the header should have, or none when no header should be
        // found.
        std::optional<uint32_t> pointers;  // none: no header
    } cases[] = {
        {"the count of entries", 12, targets, 0},
        {"one pointer to other data, then the entries",
         11,
         [&] {
             auto t = targets;
             t[0] = 0x9000;
             return t;
         }(),
         1},
        {"two pointers", 10,
         [&] {
             // 0x100 and 0x9000 take the first two slots, leaving ten song targets for the count
             // 10; tableAt becomes 0x101 + 2 * 2 = 0x105.
             auto t = targets;
             t[0] = 0x100;
             t[1] = 0x9000;
             return t;
         }(),
         2},
        {"a pointer among the songs is one of them", 11, targets, std::nullopt},
        {"another count", 13, targets, std::nullopt},
        {"too few entries left", 3,
         [&] {
             // Only five entries; after the two outlying pointers three are left, equal to the
             // count 3, yet no header is expected, with 4 passed as the last argument to
             // FindSongHeader.
             auto t = std::vector<uint64_t>(targets.begin(), targets.begin() + 5);
             t[0] = 0x9000;
             t[1] = 0x9800;
             return t;
         }(),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh buffer each case, so one case's count byte cannot leak into the next.
        std::string bytes(0x200, '\x55');
        bytes[0x100] = static_cast<char>(c.count);
        const auto h = FindSongHeader(Span(bytes), 0x101, 2, c.targets, 4);
        ASSERT_EQ(h.has_value(), c.pointers.has_value());
        if (!h) continue;
        EXPECT_EQ(h->countAt, 0x100u);
        EXPECT_EQ(h->count, c.count);
        EXPECT_EQ(h->pointers, *c.pointers);
        EXPECT_EQ(h->tableAt, 0x101u + 2 * *c.pointers);
    }
    // Every byte is 0x0C, twelve: entries at offset 0 have no byte before them and give nothing,
    // while entries at 0x101 find a matching count at 0x100 with no pointers.
    std::string bytes(0x200, '\x0C');
    EXPECT_FALSE(FindSongHeader(Span(bytes), 0, 2, targets, 4));
    const auto h = FindSongHeader(Span(bytes), 0x101, 2, targets, 4);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Reason(), "a count byte 0xC at file 0x100, equal to the 12 entries that follow");
    // The fields go in the order countAt, count, pointers, tableAt, as the reason text shows.
    EXPECT_EQ((SongHeader{0x100, 10, 2, 0x105}.Reason()),
              "a song header at file 0x100: the count 0xA, 2 pointers to other data, then the 10 "
              "entries from file 0x105");
}

// The file is 0x400 bytes of 0x42 with parts pasted over. A landmark before the song (0x80) is
// ignored and the one at 0x150 gives the end; fifteen 0xFF bytes are too few to count as filler;
// with limit 0x1F0 neither the table at 0x200 nor the filler at 0x300 counts; and a run starting
// at 0x1F8 still reports its full 0x40 bytes though the table begins at 0x200.
TEST(SongBounds, TheLastSongEndsAtFillerOrTheNextBlock) {
    // The last song at 0x100, song bytes up to 0x180.
    auto file = [](std::initializer_list<std::pair<size_t, std::string>> parts) {
        std::string b(0x400, '\x42');
        for (const auto& [at, s] : parts) b.replace(at, s.size(), s);
        return b;
    };
    const std::string ff(0x40, '\xFF'), zeros(0x40, '\0');
    const Landmark table{0x200, "the table at 0x200"};
    const Landmark early{0x150, "a block read by `LEA abs.L,A2` at file 0x456"};
    const Landmark before{0x80, "the table at 0x80"};
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Landmark> landmarks;
        std::vector<uint8_t> fills;
        uint64_t limit;
        std::optional<uint64_t> end;
        std::string reason;
    } cases[] = {
        {"filler", file({{0x180, ff}}), {table}, {}, UINT64_MAX, 0x180,
         "the last song ends before 0x180, where 0x40 bytes of filler 0xFF begin"},
        {"a block before the filler", file({{0x180, zeros}}), {before, early}, {}, UINT64_MAX, 0x150,
         "the last song ends before 0x150, where a block read by `LEA abs.L,A2` at file 0x456 begins"},
        {"a table, with no filler", file({}), {table}, {}, UINT64_MAX, 0x200,
         "the last song ends before 0x200, where the table at 0x200 begins"},
        {"too little filler to tell", file({{0x180, std::string(15, '\xFF')}}), {}, {}, UINT64_MAX,
         std::nullopt,
         "the last entry's end is unknown: no table, block the code reads or run of filler follows it"},
        {"the console's own filler", file({{0x180, std::string(0x20, '\xEA')}, {0x1C0, ff}}), {},
         {0xEA}, UINT64_MAX, 0x180, "the last song ends before 0x180, where 0x20 bytes of filler 0xEA begin"},
        {"nothing within the bank", file({{0x300, ff}}), {table}, {}, 0x1F0, std::nullopt,
         "the last entry's end is unknown: no table, block the code reads or run of filler follows it"},
        {"an entry that points at filler", file({{0x100, ff}}), {table}, {}, UINT64_MAX, std::nullopt,
         "the last entry's end is unknown: it points at filler 0xFF"},
        {"filler running into a block", file({{0x1F8, ff}}), {table}, {}, UINT64_MAX, 0x1F8,
         "the last song ends before 0x1F8, where 0x40 bytes of filler 0xFF begin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty fills list still treats runs of 0xFF as filler; listing 0xEA makes a run of
        // 0xEA count too.
        EndRules rules;
        rules.landmarks = c.landmarks;
        rules.fills = c.fills;
        rules.limit = c.limit;
        const SongEnd e = LastSongEnd(Span(c.bytes), 0x100, rules);
        EXPECT_EQ(e.end, c.end);
        EXPECT_EQ(e.reason, c.reason);
    }
}

// For each generated console game, the blocks the truth says follow the songs become landmarks,
// keeping the low 25 bits of each reader's names value as the offset, and the truth's fill byte
// becomes the only listed filler; the end found for the last song must match the truth, with the
// reason printed on failure.
TEST(SongBounds, EachGamesLastSongEndsWhereItsTruthSays) {
    for (games::Console console : games::AllConsoles()) {
        SCOPED_TRACE(games::ConsoleName(console));
        const games::ConsoleGame g = games::MakeConsoleGame(console);
        std::vector<Landmark> landmarks;
        for (const games::ReadingCode& r : g.truth.blockAfterSongs)
            landmarks.push_back({r.names & 0x01FFFFFF, "the block " + r.reader + " reads"});
        const uint8_t fills[] = {g.truth.fill};
        EndRules rules;
        rules.landmarks = landmarks;
        rules.fills = fills;
        const SongEnd e = LastSongEnd(Span(g.bytes), g.truth.songs.starts.back(), rules);
        EXPECT_EQ(e.end, g.truth.songEnds.back()) << e.reason;
    }
}

}  // namespace
}  // namespace tc
