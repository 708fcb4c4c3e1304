// Songs put back by the command, as a user runs it, into a generated game
// of each console: in place, into free space, into the room --expand
// makes, and nowhere. Each result is held against the game it came from
// byte for byte, read again by the command, checked by the console's own
// checksum rule (written out in the tests, not the library's), and every
// patch the command writes is applied by libmgba and by --apply, both of
// which must give the patched file exactly.
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>

#include "../patch/patch_test_support.h"
#include "batch_test_support.h"
#include "console_games.h"
#include "patch/console_header.h"

namespace tc::test {
namespace {

using games::Console;

// Uppercase hex with no prefix and no leading zeros, the form these tests pass as hex option
// values and expect in messages.
std::string Hex(uint64_t v) {
    std::ostringstream s;
    s << std::uppercase << std::hex << v;
    return s.str();
}

// Each char is one byte, both ways, so a game can move between its string form and Bytes
// unchanged.
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A generated game and what the tests need to know about its song table.
struct Game {
    std::string name;
    // The whole file as a string, written by Write and compared byte for byte with what the
    // command produces.
    std::string bytes;
    std::vector<std::string> table;            // the options that read it, --rom apart
    std::vector<uint64_t> starts, ends;        // each song, its last byte at end - 1
    // The file offsets of each entry's bytes, so a test can allow exactly those bytes to change.
    std::vector<std::vector<uint64_t>> entry;  // the bytes of each entry
    std::vector<ByteRun> checksums;            // the bytes the checksums take
    std::vector<ByteRun> sizeFields;           // what an expansion writes in the header
    // The byte that fills free space; an in-place song must leave this byte after itself, and an
    // expansion must fill its new room with it.
    uint8_t fill = 0xFF;
    MapKind kind = MapKind::Gba;
    // Bytes before the image, added to the size that --expand asks for.
    uint32_t header = 0;
    std::string expandTo;                      // empty: the console cannot grow (NES)
    uint64_t nowhere = 0;                      // a song larger than any free run it can use
    uint64_t largestFree = 0;                  // the largest such run
    // The new start of a placed song must be a multiple of this value.
    uint64_t align = 1;
    std::vector<std::string> placing;          // options of every --replace
};

// The console's checksum, by the rule written out in patch_test_support.h.
bool ChecksumHolds(const Game& g, const Bytes& b) {
    // The NES falls to the default case, where no checksum is checked, so it always holds.
    switch (g.kind) {
        case MapKind::LoRom: return SnesHolds(b, 0x7FC0);
        case MapKind::HiRom: return SnesHolds(b, 0xFFC0);
        case MapKind::GameBoy: return GameBoyHolds(b);
        case MapKind::Gba: return GbaHolds(b);
        case MapKind::Genesis: return MegaDriveHolds(b);
        default: return true;
    }
}

uint32_t EntrySize(const std::string& layout) {
    // Any layout other than p16le or p24le counts as 4 bytes. Games rebuilds the entry offsets by
    // hand for the tables it writes itself.
    return layout == "p16le" ? 2 : layout == "p24le" ? 3 : 4;
}

// The game as generated, its song table as it is.
Game AsGenerated(Console console, MapKind kind) {
    const games::ConsoleGame made = games::MakeConsoleGame(console);
    const games::GameTruth& t = made.truth;
    Game g;
    g.name = std::string(games::ConsoleName(console));
    g.bytes = made.bytes;
    g.kind = kind;
    g.fill = t.fill;
    g.header = t.header;
    g.starts = t.songs.starts;
    g.ends = t.songEnds;
    // The table options come from the generated truth, and --end is the end of the last song.
    g.table = {"--table-at", Hex(t.songs.offset), "--entry", t.songs.entry, "--count",
               std::to_string(t.songs.count), "--map", t.songs.map, "--end", Hex(t.songEnds.back())};
    const uint32_t size = EntrySize(t.songs.entry);
    // Entry k occupies entry-size bytes from offset + k * size: with offset 100 and p16le, entry 3
    // is bytes 106 and 107.
    for (uint32_t k = 0; k < t.songs.count; ++k) {
        g.entry.emplace_back();
        for (uint32_t i = 0; i < size; ++i) g.entry.back().push_back(t.songs.offset + k * size + i);
    }
    return g;
}

void Rechecksum(Game& g) {
    Bytes b = AsBytes(g.bytes);
    FixChecksums(g.kind, g.header, b);
    g.bytes = AsText(b);
}

// The consoles, each with the table the tests replace songs in. The Game
// Boy's songs get a table of bank-and-pointer entries and the HiROM
// game's a split table with a bank table, each written into free space
// of bank 0, so that an entry can point into any bank, the new ones too.
std::vector<Game> Games() {
    std::vector<Game> all;

    // The NES has no expandTo, so in the expansion case its run is expected to be refused.
    Game nes = AsGenerated(Console::Nes, MapKind::Nes);
    nes.nowhere = 0x1000;
    nes.largestFree = 0xBD9;  // 7431-8009, the vectors after it
    all.push_back(nes);

    Game gb = AsGenerated(Console::GameBoy, MapKind::GameBoy);
    // Entries of 3 bytes from 3F10: a bank byte, then a little-endian pointer into the 4000-7FFF
    // window.
    gb.table = {"--table-at", "3F10", "--entry", "b8,p16le", "--count", "11", "--map", "gb",
                "--end", Hex(gb.ends.back())};
    gb.entry.clear();
    for (uint32_t k = 0; k < 11; ++k) {
        const uint64_t at = 0x3F10 + 3 * k;
        // For example, a start at 15000 gives bank 5 and pointer 4000 + 1000 = 5000, stored as 05
        // 00 50.
        const uint64_t pointer = 0x4000 + gb.starts[k] % 0x4000;
        gb.bytes[at] = static_cast<char>(gb.starts[k] / 0x4000);
        gb.bytes[at + 1] = static_cast<char>(pointer & 0xFF);
        gb.bytes[at + 2] = static_cast<char>(pointer >> 8);
        gb.entry.push_back({at, at + 1, at + 2});
    }
    Rechecksum(gb);
    // The Game Boy header checksum at 14D and the global checksum at 14E-14F.
    gb.checksums = {{0x14D, 3}};
    // The ROM size byte, which an expansion rewrites.
    gb.sizeFields = {{0x148, 1}};
    gb.expandTo = "40000";
    gb.nowhere = 0x3000;
    gb.largestFree = 0x2148;  // 15EB8-17FFF, after the last song
    all.push_back(gb);

    Game lorom = AsGenerated(Console::SnesLoRom, MapKind::LoRom);
    // The SNES complement and checksum at 7FDC-7FDF, and the ROM size byte at 7FD7.
    lorom.checksums = {{0x7FDC, 4}};
    lorom.sizeFields = {{0x7FD7, 1}};
    lorom.expandTo = "80000";
    lorom.nowhere = 0x8000;  // a whole bank
    lorom.largestFree = 0x7FFF;
    all.push_back(lorom);

    Game hirom = AsGenerated(Console::SnesHiRom, MapKind::HiRom);
    // The table is split one byte per entry: the low bytes from 11300, the high bytes from 11310,
    // and the banks from 11320.
    hirom.table = {"--lo-table", "11300", "--hi-table", "11310", "--bank-table", "11320",
                   "--count", "12", "--map", "hirom", "--end", Hex(hirom.ends.back())};
    hirom.entry.clear();
    for (uint32_t k = 0; k < 12; ++k) {
        const uint64_t pointer = hirom.starts[k] & 0xFFFF;
        hirom.bytes[0x11300 + k] = static_cast<char>(pointer & 0xFF);
        hirom.bytes[0x11310 + k] = static_cast<char>(pointer >> 8);
        // The bank byte is C0 plus the 64 KiB bank of the file offset: a start at 2A345 gives 45,
        // A3 and C2.
        hirom.bytes[0x11320 + k] = static_cast<char>(0xC0 + hirom.starts[k] / 0x10000);
        hirom.entry.push_back({0x11300 + k, 0x11310 + k, 0x11320 + k});
    }
    Rechecksum(hirom);
    hirom.checksums = {{0xFFDC, 4}};
    hirom.sizeFields = {{0xFFD7, 1}};
    hirom.expandTo = "80000";
    hirom.nowhere = 0xD000;
    hirom.largestFree = 0xBFFF;  // 34001-3FFFF
    all.push_back(hirom);

    Game gba = AsGenerated(Console::Gba, MapKind::Gba);
    // The GBA header complement byte.
    gba.checksums = {{0xBD, 1}};
    gba.expandTo = "80000";
    gba.nowhere = 0x30000;
    gba.largestFree = 0x2C664;
    all.push_back(gba);

    // Songs at even addresses, as 68000 code may need.
    Game md = AsGenerated(Console::Genesis, MapKind::Genesis);
    // The Mega Drive checksum word at 18E, and the 4-byte ROM end address at 1A4, which grows with
    // the file.
    md.checksums = {{0x18E, 2}};
    md.sizeFields = {{0x1A4, 4}};
    md.expandTo = "80000";
    md.nowhere = 0x11000;
    md.largestFree = 0xFFFE;
    md.align = 2;
    md.placing = {"--align", "2"};
    all.push_back(md);
    return all;
}

bool Inside(uint64_t at, const std::vector<ByteRun>& runs) {
    for (const ByteRun& r : runs)
        if (at >= r.offset && at - r.offset < r.bytes) return true;
    return false;
}

// The offsets where two files differ that no run allows.
std::vector<uint64_t> StrayChanges(const std::string& before, const std::string& after,
                                   const std::vector<ByteRun>& allowed) {
    std::vector<uint64_t> stray;
    // The loop runs to the longer length, so bytes that only one file has count as changed. It
    // stops after 8 stray offsets, to keep a failure message short.
    for (uint64_t i = 0; i < std::max(before.size(), after.size()) && stray.size() < 8; ++i) {
        const bool same = i < before.size() && i < after.size() && before[i] == after[i];
        if (!same && !Inside(i, allowed)) stray.push_back(i);
    }
    return stray;
}

// One line of CSV as its fields, by the header's names.
std::vector<std::map<std::string, std::string>> Csv(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Fields are split at every comma, with no quoting, so a field that holds a comma would be
        // split.
        std::vector<std::string> fields(1);
        for (char c : line) {
            if (c == ',') fields.emplace_back();
            else fields.back() += c;
        }
        lines.push_back(fields);
    }
    std::vector<std::map<std::string, std::string>> rows;
    // The first line names the fields. Fields beyond the header are dropped, and a missing one is
    // absent from the map, so .at() on it throws std::out_of_range. Empty text gives no rows.
    for (size_t k = 1; k < lines.size(); ++k) {
        rows.emplace_back();
        for (size_t i = 0; i < lines[0].size() && i < lines[k].size(); ++i)
            rows.back()[lines[0][i]] = lines[k][i];
    }
    return rows;
}

// The CSV numbers are read as decimal; std::stoull throws on text that is not a number.
uint64_t Number(const std::string& s) { return std::stoull(s); }

class ReplaceCommand : public BatchCommand {
protected:
    // The table's options, the game's own for placing songs, and more.
    std::vector<std::string> Args(const Game& g, const std::vector<std::string>& more) {
        // --rom and the table's options come first, then the game's placing options such as
        // --align 2, then the test's own.
        return With(With(With({"--rom", Path(g.name + ".bin")}, g.table), g.placing), more);
    }
    void Write(const Game& g) { WriteBytes(Path(g.name + ".bin"), g.bytes); }
    std::string Song(uint64_t size, uint32_t seed) {
        // The file is named by its seed and filled with noise from that seed, so the same seed
        // always gives the same bytes and overwrites the same file.
        const std::string path = Path("song" + std::to_string(seed) + ".bin");
        WriteBytes(path, AsText(NoiseBytes(size, seed)));
        return path;
    }
    bool Exists(const std::string& name) { return access(Path(name).c_str(), F_OK) == 0; }

    // The table of the patched file, read by the command: every song but
    // entry N where it was, with its bytes; entry N at start.
    void ExpectTableReadsBack(const Game& g, const std::string& patched, uint32_t n, uint64_t start) {
        // The patched file is read with the options of the original table.
        const Result r = Run(With({"--rom", Path(patched), "--format", "csv"}, g.table));
        ASSERT_EQ(r.exit, 0) << r.err;
        const std::string after = ReadBytes(Path(patched));
        const auto rows = Csv(r.out);
        // The row count must equal the song count.
        ASSERT_EQ(rows.size(), g.starts.size());
        for (uint32_t k = 0; k < g.starts.size(); ++k) {
            const uint64_t read = Number(rows[k].at("start"));
            if (k == n) {
                EXPECT_EQ(read, start) << g.name;
                continue;
            }
            EXPECT_EQ(read, g.starts[k]) << g.name << " entry " << k;
            EXPECT_EQ(after.substr(g.starts[k], g.ends[k] - g.starts[k]),
                      g.bytes.substr(g.starts[k], g.ends[k] - g.starts[k]))
                << g.name << " entry " << k;
        }
    }

    // Each patch, applied by libmgba and by the command's --apply, makes
    // the patched file.
    void ExpectPatchesMake(const Game& g, const std::string& patched) {
        const Bytes source = AsBytes(g.bytes), target = AsBytes(ReadBytes(Path(patched)));
        // Both patches must exist; PutBack writes new.bps and new.ips in two separate runs.
        for (const char* patch : {"new.bps", "new.ips"}) {
            SCOPED_TRACE(patch);
            const Bytes bytes = AsBytes(ReadBytes(Path(patch)));
            ExpectMgbaMakes(bytes, source, target, std::string(patch).ends_with(".ips"));
            // The earlier output is removed, so that an --apply that writes nothing cannot pass by
            // leaving the first patch's result in place.
            unlink(Path("applied.bin").c_str());
            const Result r = Run({"--apply", Path(patch), "--rom", Path(g.name + ".bin"),
                                  "--patched", Path("applied.bin")});
            EXPECT_EQ(r.exit, 0) << r.err;
            EXPECT_TRUE(ReadBytes(Path("applied.bin")) == AsText(target)) << "--apply differs";
        }
    }
};

enum class Where { InPlace, FreeSpace, Expansion };

struct PlacementCase {
    const char* name;
    Where where;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PutBack : public ReplaceCommand, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PutBack, OnlyTheSongTheEntryTheFillAndTheChecksumsChange) {
    // Each placement runs through every console, replacing entry 3.
    const Where where = GetParam().where;
    constexpr uint32_t n = 3;
    for (const Game& g : Games()) {
        SCOPED_TRACE(g.name);
        Write(g);
        ASSERT_TRUE(ChecksumHolds(g, AsBytes(g.bytes)));
        const uint64_t oldSize = g.ends[n] - g.starts[n];
        // In place: 7 bytes smaller, so the song fits its old room and the rest is filled. Free
        // space: 0x80 bytes larger, so it no longer fits there. Expansion: too large for any free
        // run, so only grown room can hold it.
        const uint64_t size = where == Where::InPlace     ? oldSize - 7
                              : where == Where::FreeSpace ? oldSize + 0x80
                                                          : g.nowhere;
        const std::string song = Song(size, 31 + n);
        std::vector<std::string> more = {"--replace", std::to_string(n) + "=" + song,
                                         "--format", "csv"};
        if (where == Where::Expansion) {
            // A game without expandTo still gets --expand 10000, and the NES run is expected to
            // fail with a one-line message about its mapper and to write no file.
            more.insert(more.end(), {"--expand", g.expandTo.empty() ? "10000" : g.expandTo});
            if (g.expandTo.empty()) {
                // How an NES cartridge grows depends on its mapper.
                const Result r = Run(Args(g, With(more, {"--patched", Path("new.bin")})));
                EXPECT_EQ(r.exit, 2);
                EXPECT_NE(r.err.find("mapper"), std::string::npos) << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                EXPECT_FALSE(Exists("new.bin"));
                continue;
            }
        }
        // The same replacement is run twice, with a BPS and then an IPS patch; the reports and the
        // patched files must be identical, so the patch format does not change the placement.
        const Result bps = Run(Args(g, With(more, {"--patched", Path("new.bin"), "--patch",
                                                   Path("new.bps")})));
        ASSERT_EQ(bps.exit, 0) << bps.err;
        EXPECT_EQ(bps.err, "");
        const Result ips = Run(Args(g, With(more, {"--patched", Path("again.bin"), "--patch",
                                                   Path("new.ips")})));
        ASSERT_EQ(ips.exit, 0) << ips.err;
        EXPECT_EQ(ips.out, bps.out);
        const std::string after = ReadBytes(Path("new.bin"));
        EXPECT_TRUE(after == ReadBytes(Path("again.bin")));

        const auto rows = Csv(bps.out);
        ASSERT_EQ(rows.size(), 1u);
        const auto& row = rows[0];
        EXPECT_EQ(Number(row.at("entry")), n);
        EXPECT_EQ(Number(row.at("old_start")), g.starts[n]);
        EXPECT_EQ(Number(row.at("bytes")), size);
        const uint64_t start = Number(row.at("new_start"));
        EXPECT_EQ(start % g.align, 0u);
        const char* whereName = where == Where::InPlace     ? "in place"
                                : where == Where::FreeSpace ? "free space"
                                                            : "expansion";
        EXPECT_EQ(row.at("where"), whereName);

        // The song, its fill, the entry and the checksums; the header's
        // size and the new room when the file grew.
        ASSERT_LE(start + size, after.size());
        EXPECT_TRUE(after.substr(start, size) == ReadBytes(song));
        // The checksums and the entry's bytes may change. In place, the whole old room may change
        // (song and fill); otherwise only the new song's bytes may, so the old song is left where
        // it was.
        std::vector<ByteRun> allowed = g.checksums;
        for (uint64_t at : g.entry[n]) allowed.push_back({at, 1});
        if (where == Where::InPlace) {
            EXPECT_EQ(start, g.starts[n]);
            allowed.push_back({start, oldSize});
            EXPECT_EQ(after.substr(start + size, oldSize - size),
                      std::string(oldSize - size, static_cast<char>(g.fill)));
        } else {
            allowed.push_back({start, size});
        }
        if (where == Where::Expansion) {
            // The expanded size is the header plus expandTo read as hex: a LoROM game grows to
            // 80000 plus its header.
            EXPECT_EQ(after.size(), g.header + std::stoull(g.expandTo, nullptr, 16));
            allowed.insert(allowed.end(), g.sizeFields.begin(), g.sizeFields.end());
            // Everything past the old end is allowed to change, and everything after the song in
            // it must be the fill byte.
            allowed.push_back({g.bytes.size(), after.size() - g.bytes.size()});
            for (uint64_t i = std::max<uint64_t>(start + size, g.bytes.size()); i < after.size(); ++i)
                ASSERT_EQ(static_cast<uint8_t>(after[i]), g.fill) << i;
        } else {
            EXPECT_EQ(after.size(), g.bytes.size());
        }
        EXPECT_EQ(StrayChanges(g.bytes, after, allowed), std::vector<uint64_t>{});
        EXPECT_TRUE(ChecksumHolds(g, AsBytes(after)));
        // The input game file itself must be unchanged.
        EXPECT_EQ(ReadBytes(Path(g.name + ".bin")), g.bytes) << "the game file changed";

        ExpectTableReadsBack(g, "new.bin", n, start);
        ExpectPatchesMake(g, "new.bin");
    }
}

// Each placement's name becomes part of the test name.
INSTANTIATE_TEST_SUITE_P(Consoles, PutBack,
                         ::testing::Values(PlacementCase{"InPlace", Where::InPlace},
                                           PlacementCase{"FreeSpace", Where::FreeSpace},
                                           PlacementCase{"Expansion", Where::Expansion}),
                         [](const auto& info) { return std::string(info.param.name); });

// The song is nowhere bytes long, so it fits in no run. The message gives both sizes in decimal
// and hex: for the NES, 4096 (0x1000) and 3033 (0xBD9). The exit code is 1, and neither output is
// written.
TEST_F(ReplaceCommand, ASongThatFitsNowhereIsNamedWithTheLargestRunItCouldUse) {
    for (const Game& g : Games()) {
        SCOPED_TRACE(g.name);
        Write(g);
        const std::string song = Song(g.nowhere, 77);
        const Result r = Run(Args(g, {"--replace", "3=" + song, "--patched", Path("new.bin"),
                                      "--patch", Path("new.bps")}));
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, "tallocalc-report: entry 3 (" + song + "): the new song of " +
                             std::to_string(g.nowhere) + " bytes (0x" + Hex(g.nowhere) +
                             ") fits nowhere its pointer can reach; the largest free run it "
                             "could use has " +
                             std::to_string(g.largestFree) + " bytes (0x" + Hex(g.largestFree) +
                             ")\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(Exists("new.bin"));
        EXPECT_FALSE(Exists("new.bps"));
    }
}

TEST_F(ReplaceCommand, SeveralSongsAtOnceGoInEntryOrderAndEachRowSaysWhere) {
    // Games() pushes the NES, Game Boy, LoROM, HiROM, GBA and Mega Drive in that order, so index 4
    // is the GBA.
    const Game g = Games()[4];  // GBA
    Write(g);
    const std::string smaller = Song(0x40, 1), larger = Song(0x1000, 2);
    // Entry 2 is given in hex as 0x2. Its 0x40 song is smaller than the song there, while entry
    // 5's 0x1000 song is not.
    const Result r = Run(Args(g, {"--replace", "5=" + larger, "--replace", "0x2=" + smaller,
                                  "--patched", Path("new.gba")}));
    ASSERT_EQ(r.exit, 0) << r.err;
    // The rows in the order given; the report a table to read.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "entry  old pointer  new pointer  old start  new start  bytes  where");
    std::istringstream lines(r.out);
    std::string header, first, second;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    // The rows follow the order of the --replace options, 5 before 2, and with no --format the
    // report is a text table.
    EXPECT_EQ(first.substr(0, 2), "5 ");
    EXPECT_NE(first.find("free space"), std::string::npos);
    EXPECT_EQ(second.substr(0, 2), "2 ");
    EXPECT_NE(second.find("in place"), std::string::npos);
    EXPECT_NE(r.out.find("\nGBA header complement at BD: "), std::string::npos) << r.out;
    const std::string after = ReadBytes(Path("new.gba"));
    // Entry 2's smaller song was put in place, at its old start.
    EXPECT_TRUE(after.substr(g.starts[2], 0x40) == ReadBytes(smaller));
    EXPECT_TRUE(GbaHolds(AsBytes(after)));
}

TEST_F(ReplaceCommand, JsonSaysEverySongAndEveryChecksum) {
    // Index 2 is LoROM; a 0x20 song for entry 1 goes in place, and the report is written through
    // -o.
    const Game g = Games()[2];  // LoROM
    Write(g);
    const Result r = Run(Args(g, {"--replace", "1=" + Song(0x20, 5), "--patch", Path("p.bps"),
                                  "--format", "json", "-o", Path("rows.json")}));
    ASSERT_EQ(r.exit, 0) << r.err;
    const auto j = nlohmann::json::parse(ReadBytes(Path("rows.json")));
    ASSERT_EQ(j["songs"].size(), 1u);
    EXPECT_EQ(j["songs"][0]["entry"], 1);
    EXPECT_EQ(j["songs"][0]["where"], "in place");
    EXPECT_EQ(j["songs"][0]["old_start"], g.starts[1]);
    EXPECT_EQ(j["songs"][0]["new_bank"], j["songs"][0]["old_bank"]);
    // Two checksum records, the first being the SNES checksum at 7FDE. Its right_before value is
    // true for an unchanged game, and the size is the same because nothing grew.
    ASSERT_EQ(j["checksums"].size(), 2u);
    EXPECT_EQ(j["checksums"][0]["name"], "SNES checksum");
    EXPECT_EQ(j["checksums"][0]["at"], 0x7FDE);
    EXPECT_TRUE(j["checksums"][0]["right_before"]);
    EXPECT_EQ(j["size_before"], j["size_after"]);
}

TEST_F(ReplaceCommand, AWrongChecksumIsSaidAndMadeRightOrKeptWhenAsked) {
    Game g = Games()[2];  // LoROM
    // Flipping bits of the checksum makes it wrong before any change.
    g.bytes[0x7FDE] = static_cast<char>(g.bytes[0x7FDE] ^ 0x55);
    Write(g);
    const std::vector<std::string> replace = {"--replace", "1=" + Song(0x20, 5)};
    // By default the checksum is made right, with a warning on stderr and "(wrong before: ...)" in
    // the report.
    Result r = Run(Args(g, With(replace, {"--patched", Path("fixed.sfc")})));
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err.rfind("tallocalc-report: warning: the SNES checksum at 0x7FDE was 0x", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find(", before the change; it is right now\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("(wrong before: "), std::string::npos) << r.out;
    EXPECT_TRUE(ChecksumHolds(g, AsBytes(ReadBytes(Path("fixed.sfc")))));

    // With --keep-checksum the damaged bytes at 7FDC-7FDF stay as they are. Only the song's room
    // differs, because an in-place song leaves its entry unchanged.
    r = Run(Args(g, With(replace, {"--patched", Path("kept.sfc"), "--keep-checksum"})));
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.err.find("; left as it is\n"), std::string::npos) << r.err;
    const std::string kept = ReadBytes(Path("kept.sfc"));
    EXPECT_EQ(kept.substr(0x7FDC, 4), g.bytes.substr(0x7FDC, 4));
    EXPECT_EQ(StrayChanges(g.bytes, kept, {{g.starts[1], g.ends[1] - g.starts[1]}}),
              std::vector<uint64_t>{});
}

TEST_F(ReplaceCommand, NamedFreeRangesAreTheOnlyFreeSpace) {
    const Game g = Games()[4];  // GBA
    Write(g);
    // Bytes of no fill at all, named free: the song goes there, aligned.
    const Result r = Run(Args(g, {"--replace", "0=" + Song(0x800, 9), "--free", "20001-20FFF",
                                  "--align", "0x100", "--patched", Path("new.gba"), "--format",
                                  "csv"}));
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(Csv(r.out)[0].at("new_start"), std::to_string(0x20100));
    // Too small a range: nowhere, the range's room named.
    const Result none = Run(Args(g, {"--replace", "0=" + Song(0x800, 9), "--free", "20000-201FF",
                                     "--patched", Path("none.gba")}));
    EXPECT_EQ(none.exit, 1);
    EXPECT_NE(none.err.find("has 512 bytes (0x200)"), std::string::npos) << none.err;
}

// ---- What is refused before anything is written -------------------------

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;  // after the table's options; SONG: a song of 0x20 bytes
    // The exit code the refusal must give.
    int exit;
    std::string message;            // after "tallocalc-report: "; PATH: the scratch folder
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedReplace : public ReplaceCommand, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedReplace, SaysWhyInOneLineAndWritesNothing) {
    const RefusedCase& c = GetParam();
    // Index 0 is the NES.
    const Game g = Games()[0];  // NES: its pointers reach 0x8000 bytes
    Write(g);
    WriteBytes(Path("empty.bin"), "");
    // huge.bin is one byte past the 0x8000 a pointer reaches, and empty.bin, huge.bin and
    // song1.bin are written first, so each case finds the file it names.
    WriteBytes(Path("huge.bin"), std::string(0x8001, 'x'));
    Song(0x20, 1);
    std::vector<std::string> args;
    for (std::string a : c.args) {
        // PATH/ becomes the scratch folder in the arguments and in the expected message alike.
        for (size_t at; (at = a.find("PATH/")) != std::string::npos;) a.replace(at, 5, Path(""));
        args.push_back(a);
    }
    const Result r = Run(Args(g, args));
    std::string message = c.message;
    for (size_t at; (at = message.find("PATH/")) != std::string::npos;)
        message.replace(at, 5, Path(""));
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_EQ(r.err, "tallocalc-report: " + message + "\n");
    // Neither output may exist after a refusal.
    EXPECT_FALSE(Exists("out.nes"));
    EXPECT_FALSE(Exists("out.ips"));
}

// Every case here exits with 2. The NES table has entries 0 to 8, so entry 9 is outside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedReplace,
    ::testing::Values(
        RefusedCase{"NoOutput", {"--replace", "3=PATH/song1.bin"}, 2,
                    "--replace needs --patched FILE or --patch PATCH (or both): the game file "
                    "itself is never changed"},
        RefusedCase{"MissingSong", {"--replace", "3=PATH/gone.bin", "--patched", "PATH/out.nes"}, 2,
                    "PATH/gone.bin: No such file or directory"},
        RefusedCase{"EmptySong", {"--replace", "3=PATH/empty.bin", "--patched", "PATH/out.nes"}, 2,
                    "PATH/empty.bin: the file is empty; a song has at least one byte"},
        RefusedCase{"SongLargerThanAPointerReaches",
                    {"--replace", "3=PATH/huge.bin", "--patched", "PATH/out.nes"}, 2,
                    "PATH/huge.bin: 32769 bytes (0x8001); a pointer of this table reaches at "
                    "most 32768 bytes (0x8000) in one piece"},
        RefusedCase{"EntryNotInTheTable",
                    {"--replace", "9=PATH/song1.bin", "--patched", "PATH/out.nes"}, 2,
                    "entry 9 is not in the table (entries 0 to 8)"},
        RefusedCase{"EntryTwice",
                    {"--replace", "3=PATH/song1.bin", "--replace", "0x3=PATH/song1.bin",
                     "--patched", "PATH/out.nes"},
                    2, "--replace: entry 3 is given twice"},
        RefusedCase{"NotNEqualsFile", {"--replace", "3", "--patched", "PATH/out.nes"}, 2,
                    "--replace: '3' is not N=FILE (N an entry number from 0, decimal or hex "
                    "after 0x or $)"},
        RefusedCase{"PatchFormatUnknown",
                    {"--replace", "3=PATH/song1.bin", "--patch", "PATH/out.pat"}, 2,
                    "--patch 'PATH/out.pat': the name ends in neither .ips nor .bps; give "
                    "--patch-format ips or bps"},
        RefusedCase{"PatchFormatAgainstTheName",
                    {"--replace", "3=PATH/song1.bin", "--patch", "PATH/out.ips",
                     "--patch-format", "bps"},
                    2,
                    "--patch 'PATH/out.ips' is named as an IPS patch and --patch-format says "
                    "otherwise; give one"},
        RefusedCase{"PatchedToStandardOutput", {"--replace", "3=PATH/song1.bin", "--patched", "-"},
                    2, "--patched needs a file, not '-'"},
        RefusedCase{"FreeRangeBackwards",
                    {"--replace", "3=PATH/song1.bin", "--patched", "PATH/out.nes", "--free",
                     "2000-1000"},
                    2, "--free: '2000-1000': END lies before START"},
        RefusedCase{"FillByte", {"--replace", "3=PATH/song1.bin", "--patched", "PATH/out.nes",
                                 "--fill", "EA"},
                    2, "--fill: 'EA' is not one of 00, FF"},
        RefusedCase{"NothingToReplace", {"--patched", "PATH/out.nes"}, 2,
                    "--patched needs --replace or --apply"},
        RefusedCase{"NotWithExtract",
                    {"--replace", "3=PATH/song1.bin", "--patched", "PATH/out.nes", "--extract",
                     "PATH/songs"},
                    2, "--extract cannot be used with --replace"},
        RefusedCase{"NotWithScan",
                    {"--replace", "3=PATH/song1.bin", "--patched", "PATH/out.nes", "--scan"}, 2,
                    "--scan cannot be used with --replace"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- IPS at its edges, through the command ----------------------------------

// A Game Boy Advance file of 4.4 MB (past 0x454F46, the offset that reads
// as "EOF"), three songs of 0x100 bytes from 454F00 in a table at 1000.
class IpsEdges : public ReplaceCommand {
protected:
    void SetUp() override {
        ReplaceCommand::SetUp();
        // 0x460000 bytes of noise from seed 12, which reaches past offset 454F46.
        game = AsText(NoiseBytes(0x460000, 12));
        // 96 is the fixed value a GBA header has at B2.
        game[0xB2] = static_cast<char>(0x96);
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t i = 0; i < 4; ++i)
                game[0x1000 + 4 * k + i] = static_cast<char>((0x08454F00 + 0x100 * k) >> (8 * i));
        Bytes b = AsBytes(game);
        FixChecksums(MapKind::Gba, 0, b);
        game = AsText(b);
        WriteBytes(Path("big.gba"), game);
    }
    std::vector<std::string> Table() {
        // --end 455200 is the end of the third song.
        return {"--rom", Path("big.gba"), "--table-at", "1000", "--entry", "p32le", "--count",
                "3", "--map", "gba", "--end", "455200"};
    }
    // The records of an IPS patch: offset, size (0 for RLE), run length.
    struct Record {
        uint32_t offset, size, run;
    };
    static std::vector<Record> Records(const std::string& p) {
        std::vector<Record> records;
        // The 5-byte "PATCH" header is skipped. Each record is a 3-byte big-endian offset and a
        // 2-byte size; a size of 0 is followed by a 2-byte run length and one value byte.
        size_t at = 5;
        auto byte = [&](size_t i) { return static_cast<uint8_t>(p.at(i)); };
        // Reading stops at the "EOF" marker, so any size that follows it is not read. p.at()
        // throws if the patch is cut short.
        while (p.compare(at, 3, "EOF") != 0) {
            Record r{uint32_t(byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2)),
                     uint32_t(byte(at + 3) << 8 | byte(at + 4)), 0};
            at += 5;
            if (r.size == 0) {
                r.run = byte(at) << 8 | byte(at + 1);
                at += 3;
            } else {
                at += r.size;
            }
            records.push_back(r);
        }
        return records;
    }
    // Song entry put back as song, new.gba and new.ips written; the
    // patch's records.
    std::vector<Record> PutBackAs(uint32_t entry, const std::string& song) {
        WriteBytes(Path("song.bin"), song);
        const Result r = Run(With(Table(), {"--replace", std::to_string(entry) + "=" + Path("song.bin"),
                                            "--patched", Path("new.gba"), "--patch", Path("new.ips")}));
        EXPECT_EQ(r.exit, 0) << r.err;
        return Records(ReadBytes(Path("new.ips")));
    }
    void ExpectAppliedAlike(const std::string& patch, const std::string& patched) {
        ExpectMgbaMakes(AsBytes(ReadBytes(Path(patch))), AsBytes(game),
                        AsBytes(ReadBytes(Path(patched))), true);
        const Result r = Run({"--apply", Path(patch), "--rom", Path("big.gba"), "--patched",
                              Path("applied.gba")});
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_TRUE(ReadBytes(Path("applied.gba")) == ReadBytes(Path(patched)));
    }
    std::string game;
};

TEST_F(IpsEdges, AChangeAt454F46StartsItsRecordOneByteEarlier) {
    // Song 0 again, its bytes from 0x46 on changed.
    std::string song = game.substr(0x454F00, 0x100);
    for (size_t i = 0x46; i < song.size(); ++i) song[i] = static_cast<char>(song[i] ^ 0x5A);
    const auto records = PutBackAs(0, song);
    ASSERT_FALSE(records.empty());
    for (const Record& rec : records) EXPECT_NE(rec.offset, 0x454F46u);
    // A record at 454F46 would begin with the bytes "EOF" and end the patch early, so the record
    // starts one unchanged byte sooner, at 454F45.
    EXPECT_EQ(records[0].offset, 0x454F45u);
    ExpectAppliedAlike("new.ips", "new.gba");
}

TEST_F(IpsEdges, ALongRunOfOneByteIsAnRleRecord) {
    std::string song = game.substr(0x455000, 0x100);
    // A byte the song does not hold, so that the whole run is a change.
    char v = 0;
    while (song.find(v) != std::string::npos) ++v;
    // Bytes 10 to AF of song 1, 0xA0 of them, are set to a value none of the old bytes had, so
    // every one of them changes.
    std::fill(song.begin() + 0x10, song.begin() + 0xB0, v);
    const auto records = PutBackAs(1, song);
    const bool rle = std::any_of(records.begin(), records.end(), [](const Record& rec) {
        return rec.size == 0 && rec.offset == 0x455010 && rec.run == 0xA0;
    });
    EXPECT_TRUE(rle) << "no RLE record for the run";
    ExpectAppliedAlike("new.ips", "new.gba");
}

TEST_F(IpsEdges, AFilePast16MiBGetsNoIpsPatchButABpsPatch) {
    // The game is padded to 0x1000010 bytes, 16 past 16 MiB, beyond what the 3-byte offsets of IPS
    // can address.
    std::string large = game + std::string(0x1000000 - game.size() + 0x10, '\x11');
    WriteBytes(Path("big.gba"), large);
    std::vector<std::string> args = With(Table(), {"--replace", "0=" + Song(0x80, 3), "--patch",
                                                   Path("new.ips")});
    Result r = Run(args);
    // The IPS request is refused with exit 2, a message naming the patch and the 16 MiB limit, and
    // no file written.
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err.rfind("tallocalc-report: --patch '" + Path("new.ips") + "': ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("16 MiB"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists("new.ips"));
    // The same run with a .bps name succeeds.
    args.back() = Path("new.bps");
    r = Run(args);
    EXPECT_EQ(r.exit, 0) << r.err;
}

TEST_F(IpsEdges, ApplyTakesTheSizeAfterEofAsACut) {
    // One record at 10 and a cut to 0x200 bytes: the patched file is shorter.
    const std::string patch = std::string("PATCH") + std::string("\x00\x00\x10\x00\x02", 5) +
                              "AB" + "EOF" + std::string("\x00\x02\x00", 3);
    WriteBytes(Path("cut.ips"), patch);
    const Result r = Run({"--apply", Path("cut.ips"), "--rom", Path("big.gba"), "--patched",
                          Path("cut.gba")});
    ASSERT_EQ(r.exit, 0) << r.err;
    std::string expected = game.substr(0, 0x200);
    expected.replace(0x10, 2, "AB");
    EXPECT_TRUE(ReadBytes(Path("cut.gba")) == expected);
}

// ---- --apply on its own -------------------------------------------------------

TEST_F(ReplaceCommand, ApplyRefusesAPatchForAnotherFileAndWritesNothing) {
    const Game g = Games()[4];  // GBA
    Write(g);
    // The patch is made for the 262144-byte GBA game.
    ASSERT_EQ(Run(Args(g, {"--replace", "2=" + Song(0x30, 4), "--patch", Path("p.bps")})).exit, 0);
    // The first 0x30000 bytes, 196608, differ in size from the game, so --apply exits with 1 and
    // writes nothing.
    WriteBytes(Path("other.gba"), g.bytes.substr(0, 0x30000));
    Result r = Run({"--apply", Path("p.bps"), "--rom", Path("other.gba"), "--patched",
                    Path("out.gba")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "tallocalc-report: " + Path("p.bps") + ": the patch is for a file of 262144 "
                     "bytes; this one has 196608; nothing written\n");
    EXPECT_FALSE(Exists("out.gba"));

    // The same size, other bytes: the source CRC32 differs.
    std::string other = g.bytes;
    // Same size, one byte flipped: the source CRC32 that the BPS patch holds no longer matches.
    other[0x30000] = static_cast<char>(other[0x30000] ^ 1);
    WriteBytes(Path("other.gba"), other);
    r = Run({"--apply", Path("p.bps"), "--rom", Path("other.gba"), "--patched", Path("out.gba")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("the patch is for a file whose CRC32 is 0x"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists("out.gba"));

    WriteBytes(Path("notes.txt"), "not a patch");
    r = Run({"--apply", Path("notes.txt"), "--rom", Path("other.gba"), "--patched",
             Path("out.gba")});
    // A file that starts with neither header is a usage error, exit 2.
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, "tallocalc-report: " + Path("notes.txt") +
                         ": not an IPS or BPS patch (it starts with neither PATCH nor BPS1)\n");
    EXPECT_FALSE(Exists("out.gba"));

    // --apply without --patched, and --apply with -o, are each refused with exit 2.
    r = Run({"--apply", Path("p.bps"), "--rom", Path("other.gba")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, "tallocalc-report: --apply needs --patched FILE: the game file itself is "
                     "never changed\n");
    r = Run({"--apply", Path("p.bps"), "--rom", Path("other.gba"), "--patched", Path("o.gba"),
             "-o", Path("rows.txt")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, "tallocalc-report: --output cannot be used with --apply\n");
}

// ---- Outputs that would destroy an input, and links ------------------------

TEST_F(ReplaceCommand, AnOutputThatIsAnInputIsRefusedAndNothingIsWritten) {
    const Game g = Games()[4];  // GBA
    Write(g);
    const std::string song = Song(0x30, 4);
    const std::string songBytes = ReadBytes(song);
    struct Clash {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string game = Path(g.name + ".bin");
    // Each clash must be refused with exit 2 before anything is written: the game and the song
    // keep their bytes, and p.bps is never created.
    const Clash clashes[] = {
        {{"--patched", game}, "--patched '" + game + "' is the game file --rom '" + game + "'"},
        {{"--patched", song}, "--patched '" + song + "' is the song of --replace 2 '" + song + "'"},
        {{"--patched", Path("p.bps"), "--patch", Path("p.bps")},
         "--patch '" + Path("p.bps") + "' is the same file as --patched '" + Path("p.bps") + "'"},
    };
    for (const Clash& c : clashes) {
        std::vector<std::string> args = {"--replace", "2=" + song};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Run(Args(g, args));
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.err.rfind("tallocalc-report: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(ReadBytes(game), g.bytes);
        EXPECT_EQ(ReadBytes(song), songBytes);
        EXPECT_FALSE(Exists("p.bps"));
    }
    // --apply: the patch and the game file are inputs too.
    ASSERT_EQ(Run(Args(g, {"--replace", "2=" + song, "--patch", Path("p.ips")})).exit, 0);
    const std::string patch = ReadBytes(Path("p.ips"));
    // With --apply, writing over the patch or the game is refused too, and both keep their bytes.
    for (const std::string& out : {Path("p.ips"), game}) {
        const Result r = Run({"--apply", Path("p.ips"), "--rom", game, "--patched", out});
        EXPECT_EQ(r.exit, 2) << out;
        EXPECT_EQ(ReadBytes(Path("p.ips")), patch);
        EXPECT_EQ(ReadBytes(game), g.bytes);
    }
}

TEST_F(ReplaceCommand, ALinkPlantedAtAnOutputIsNeitherFollowedNorReplaced) {
    const Game g = Games()[4];  // GBA
    Write(g);
    WriteBytes(Path("victim.txt"), "keep me");
    // The links point to victim.txt by a relative name, which resolves in the scratch folder.
    ASSERT_EQ(symlink("victim.txt", Path("new.gba").c_str()), 0);
    ASSERT_EQ(symlink("victim.txt", Path("new.bps").c_str()), 0);
    const std::string song = Song(0x30, 4);
    for (const auto& [option, name] : {std::pair{"--patched", "new.gba"}, {"--patch", "new.bps"}}) {
        // Each output that finds a link exits with 1; the target keeps its text, and the link
        // stays a link.
        const Result r = Run(Args(g, {"--replace", "2=" + song, option, Path(name)}));
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, "tallocalc-report: " + Path(name) +
                             ": a symbolic link stands there; it is neither followed nor replaced\n");
        EXPECT_EQ(ReadBytes(Path("victim.txt")), "keep me");
        EXPECT_TRUE(std::filesystem::is_symlink(Path(name)));
    }
    // --apply with a patch that does not exist also exits with 1 and leaves the link's target as
    // it was.
    const Result r = Run({"--apply", Path("nothing.bps"), "--rom", Path(g.name + ".bin"),
                          "--patched", Path("new.gba")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(ReadBytes(Path("victim.txt")), "keep me");
}

}  // namespace
}  // namespace tc::test
