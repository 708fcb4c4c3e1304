// The scan on game files built like real ones, one for each console: the
// song table comes first, cut from the pattern table that touches it and
// named by the code that reads it, with the end of its last song; the
// record table is found with the column the code reads.
#include <gtest/gtest.h>

#include <algorithm>

#include "console_games.h"
#include "rom/address_map.h"
#include "rom/game_file.h"
#include "rom/scan/table_scan.h"
#include "text/numbers.h"

namespace tc {
namespace {

using games::Console;
using games::ConsoleGame;

std::string Text(const TableCandidate& c) {
    return std::string(c.split ? "lo/hi" : c.layout.text) + " at " + std::to_string(c.offset) +
           " x" + std::to_string(c.count) + (c.map ? " " + AddressMapText(*c.map) : " plain") +
           " score " + std::to_string(c.score);
}

std::string Reasons(const TableCandidate& c) {
    std::string all;
    for (const std::string& r : c.reasons) all += "\n    " + r;
    return all;
}

bool Names(const TableCandidate& c, const std::string& words) {
    return std::any_of(c.reasons.begin(), c.reasons.end(),
                       [&](const std::string& r) { return r.find(words) != std::string::npos; });
}

struct Scanned {
    ConsoleGame game;
    ScanResult result;
};

Scanned Scan(Console console, uint32_t seed, bool zero = false) {
    Scanned s{games::MakeConsoleGame(console, {seed, zero}), {}};
    ScanRequest request;
    request.keep = 30;
    s.result = ScanTables(GameFile::FromBytes(s.game.bytes), request);
    return s;
}

TEST(GameScan, TheSongTableComesFirstWithEverySongsEnd) {
    for (Console console : games::AllConsoles()) {
        // Seed 7: the Game Boy Advance game's instrument records point at
        // song-sized data, with filler after them.
        for (uint32_t seed : {1u, 2u, 3u, 7u}) {
            SCOPED_TRACE(std::string(games::ConsoleName(console)) + " seed " + std::to_string(seed));
            const Scanned s = Scan(console, seed);
            const games::GameTruth& t = s.game.truth;
            ASSERT_FALSE(s.result.candidates.empty());
            const TableCandidate& c = s.result.candidates.front();
            EXPECT_EQ(c.offset, t.songs.offset) << Text(c) << Reasons(c);
            EXPECT_EQ(c.layout.text, t.songs.entry) << Text(c);
            ASSERT_TRUE(c.map);
            EXPECT_EQ(AddressMapText(*c.map), t.songs.map) << Text(c);
            EXPECT_EQ(c.starts, t.songs.starts) << Text(c);
            EXPECT_EQ(c.end, t.songEnds.back()) << Text(c) << Reasons(c);
            EXPECT_EQ(c.Tracks(), t.songs.count);
            // The code that reads it is named where it is.
            for (const games::ReadingCode& r : t.songs.readers) {
                if (r.names == t.songs.address || r.reader.rfind("LDR", 0) == 0) {
                    EXPECT_TRUE(Names(c, "at file " + HexForPeople(r.at))) << r.reader << Reasons(c);
                }
            }
            EXPECT_GE(c.score, 50) << Text(c);
        }
    }
}

TEST(GameScan, TheTableAfterTheSongsIsATableOfItsOwn) {
    for (Console console : games::AllConsoles()) {
        SCOPED_TRACE(games::ConsoleName(console));
        const Scanned s = Scan(console, 4);
        const games::TableTruth& next = s.game.truth.next;
        const auto& list = s.result.candidates;
        const auto it = std::find_if(list.begin(), list.end(), [&](const TableCandidate& c) {
            return c.offset == next.offset && c.count == next.count && c.layout.text == next.entry;
        });
        EXPECT_NE(it, list.end()) << "first: " << Text(list.front());
    }
}

TEST(GameScan, RecordsAreReadInTheColumnTheCodeReads) {
    for (Console console : games::AllConsoles()) {
        SCOPED_TRACE(games::ConsoleName(console));
        const Scanned s = Scan(console, 5);
        const games::TableTruth& records = s.game.truth.records;
        const auto& list = s.result.candidates;
        const auto it = std::find_if(list.begin(), list.end(), [&](const TableCandidate& c) {
            return c.offset == records.offset && c.layout.text == records.entry;
        });
        ASSERT_NE(it, list.end()) << "first: " << Text(list.front());
        EXPECT_EQ(it->starts, records.starts) << Text(*it);
        EXPECT_TRUE(Names(*it, "records of ")) << Reasons(*it);
    }
}

TEST(GameScan, ASnesHeaderWithZeroChecksumNamesItsMap) {
    for (Console console : {Console::SnesLoRom, Console::SnesHiRom}) {
        SCOPED_TRACE(games::ConsoleName(console));
        const Scanned s = Scan(console, 6, true);
        EXPECT_EQ(s.result.maps.size(), 1u);
        ASSERT_FALSE(s.result.candidates.empty());
        EXPECT_EQ(s.result.candidates.front().offset, s.game.truth.songs.offset);
    }
}

}  // namespace
}  // namespace tc
