#include "patch/song_placement.h"

#include "patch_test_support.h"
#include "rom/entry_layout.h"
#include "rom/game_file.h"

namespace tc {
namespace {

using test::Bytes;

// A generated game: songs in a table, fill runs here and there, a header
// with its checksums right.
struct Game {
    std::string name;
    Bytes bytes;
    MapKind kind = MapKind::Gba;
    TablePlace place;
    PointerForm form;
    std::vector<TableEntry> entries;
    std::vector<SongSpan> songs;
    std::vector<ByteRun> checksumBytes;  // where the checksums are
    std::vector<uint64_t> sizeFields;    // the header bytes an expansion writes
    uint64_t expandTo = 0;               // a size the console allows
};

AddressMap Map(const char* text) {
    AddressMap m;
    std::string why;
    EXPECT_TRUE(ParseAddressMap(text, m, why)) << why;
    return m;
}

EntryLayout Layout(const char* text) {
    EntryLayout l;
    std::string why;
    EXPECT_TRUE(ParseEntryLayout(text, l, why)) << why;
    return l;
}

std::optional<uint64_t> Locate(const Game& g, const TableEntry& e) {
    const uint32_t address = g.place.pointerCarriesBank ? e.pointer & 0xFFFF : e.pointer;
    return LocatePointer(*g.form.map, g.form.header, static_cast<uint32_t>(std::max<int64_t>(e.bank, 0)),
                         address);
}

// The table read as the command reads it, and each song from its start
// to one before the next (the last to lastEnd).
void Finish(Game& g, uint64_t lastEnd) {
    if (!g.checksumBytes.empty()) FixChecksums(g.kind, g.form.header, g.bytes);
    std::string why;
    ASSERT_TRUE(ReadTable(GameFile::FromBytes({reinterpret_cast<const char*>(g.bytes.data()), g.bytes.size()}),
                          g.place, g.entries, why))
        << why;
    for (size_t k = 0; k < g.entries.size(); ++k) {
        const auto start = Locate(g, g.entries[k]);
        ASSERT_TRUE(start) << k;
        SongSpan s{g.entries[k].index, start, std::nullopt};
        const uint64_t next = k + 1 < g.entries.size() ? *Locate(g, g.entries[k + 1]) : lastEnd;
        if (next > *start) s.end = next - 1;
        g.songs.push_back(s);
    }
}

void PutLe(Bytes& b, uint64_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutBe(Bytes& b, uint64_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}
void Fill(Bytes& b, uint64_t from, uint64_t to, uint8_t v = 0xFF) {
    std::fill(b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(to), v);
}

// NES, 16-bit pointers in the fixed bank 1 of 16 KB at 8000. Songs at
// 8200, 8580, 8900, 8C80 to 9000; free: A000-BFF9 (the vectors after it);
// bank 0 has free bytes the entries cannot reach.
Game Nes() {
    Game g;
    g.name = "NES";
    g.kind = MapKind::Nes;
    g.bytes = test::NoiseBytes(16 + 0x8000, 50);
    std::copy_n("NES\x1A\x02\x00\x00\x00", 8, g.bytes.begin());
    const uint64_t bank1 = 16 + 0x4000;
    Fill(g.bytes, 16 + 0x2000, 16 + 0x4000);
    Fill(g.bytes, bank1 + 0x2000, bank1 + 0x3FFA);
    for (int k = 0; k < 4; ++k) PutLe(g.bytes, bank1 + 0x100 + 2 * k, 0x8200 + 0x380 * k, 2);
    g.place.offset = bank1 + 0x100;
    g.place.layout = Layout("p16le");
    g.place.count = 4;
    g.form.map = Map("nes:1");
    g.form.header = 16;
    g.expandTo = 0x10000;
    Finish(g, bank1 + 0x1000);
    return g;
}

// Game Boy, MBC1, 64 KB, entries "b8,p16le" at 1000. Songs in bank 1 at
// 4100, 4500, 4900, 4D00 to 5100; free: 5100-5FFF and all of bank 3.
Game GameBoy() {
    Game g;
    g.name = "Game Boy";
    g.kind = MapKind::GameBoy;
    g.bytes = test::NoiseBytes(0x10000, 51);
    g.bytes[0x147] = 0x01;
    g.bytes[0x148] = 0x01;
    Fill(g.bytes, 0x5100, 0x6000);
    Fill(g.bytes, 0xC000, 0x10000);
    for (int k = 0; k < 4; ++k) {
        g.bytes[0x1000 + 3 * k] = 1;
        PutLe(g.bytes, 0x1001 + 3 * k, 0x4100 + 0x400 * k, 2);
    }
    g.place.offset = 0x1000;
    g.place.layout = Layout("b8,p16le");
    g.place.count = 4;
    g.form.map = Map("gb");
    g.checksumBytes = {{0x14D, 3}};
    g.sizeFields = {0x148};
    g.expandTo = 0x20000;
    Finish(g, 0x5100);
    return g;
}

// SNES LoROM, 256 KB, SNES long pointers ("p24le") at 1000, the first in
// the FastROM banks. Songs in bank 1 at 8100.. to 9100; free: 01:9100-9FFF
// and all of bank 5.
Game LoRom() {
    Game g;
    g.name = "LoROM";
    g.kind = MapKind::LoRom;
    g.bytes = test::NoiseBytes(0x40000, 52);
    g.bytes[0x7FD5] = 0x20;
    g.bytes[0x7FD7] = 0x08;
    Fill(g.bytes, 0x9100, 0xA000);
    Fill(g.bytes, 0x28000, 0x30000);
    for (int k = 0; k < 4; ++k) PutLe(g.bytes, 0x1000 + 3 * k, (k == 0 ? 0x810000 : 0x010000) | (0x8100 + 0x400 * k), 3);
    g.place.offset = 0x1000;
    g.place.layout = Layout("p24le");
    g.place.pointerCarriesBank = true;
    g.place.count = 4;
    g.form.map = Map("lorom");
    g.checksumBytes = {{0x7FDC, 4}};
    g.sizeFields = {0x7FD7};
    g.expandTo = 0x80000;
    Finish(g, 0x9100);
    return g;
}

// SNES HiROM, 512 KB, a split table (low bytes at 2000, high at 2010,
// banks at 2020). Songs in bank C1 at 0100.. to 1100, one entry through
// bank 41; free: C1:1100-1FFF and the upper half of C4.
Game HiRom() {
    Game g;
    g.name = "HiROM";
    g.kind = MapKind::HiRom;
    g.bytes = test::NoiseBytes(0x80000, 53);
    g.bytes[0xFFD5] = 0x21;
    g.bytes[0xFFD7] = 0x09;
    Fill(g.bytes, 0x11100, 0x12000);
    Fill(g.bytes, 0x48000, 0x50000);
    for (int k = 0; k < 4; ++k) {
        const uint32_t p = 0x0100 + 0x400 * k;
        g.bytes[0x2000 + k] = static_cast<uint8_t>(p);
        g.bytes[0x2010 + k] = static_cast<uint8_t>(p >> 8);
        g.bytes[0x2020 + k] = k == 1 ? 0x41 : 0xC1;
    }
    g.place.split = true;
    g.place.lo = 0x2000;
    g.place.hi = 0x2010;
    g.place.bankTable = 0x2020;
    g.place.count = 4;
    g.form.map = Map("hirom");
    g.checksumBytes = {{0xFFDC, 4}};
    g.sizeFields = {0xFFD7};
    g.expandTo = 0x100000;
    Finish(g, 0x11100);
    return g;
}

// Game Boy Advance, 1 MB, "p32le" at 1000, one pointer in the 0A mirror.
// Songs at 10000.. to 14000; free: 80000 to the end.
Game Gba() {
    Game g;
    g.name = "GBA";
    g.kind = MapKind::Gba;
    g.bytes = test::NoiseBytes(0x100000, 54);
    g.bytes[0xB2] = 0x96;
    Fill(g.bytes, 0x80000, 0x100000);
    for (int k = 0; k < 4; ++k) PutLe(g.bytes, 0x1000 + 4 * k, (k == 2 ? 0x0A000000 : 0x08000000) + 0x10000 + 0x1000 * k, 4);
    g.place.offset = 0x1000;
    g.place.layout = Layout("p32le");
    g.place.count = 4;
    g.form.map = Map("gba");
    g.checksumBytes = {{0xBD, 1}};
    g.expandTo = 0x200000;
    Finish(g, 0x14000);
    return g;
}

// Mega Drive, 512 KB, "p32be" at 1000. Songs at 10000.. to 14000; free:
// 60000 to the end.
Game MegaDrive() {
    Game g;
    g.name = "Mega Drive";
    g.kind = MapKind::Genesis;
    g.bytes = test::NoiseBytes(0x80000, 55);
    std::copy_n("SEGA", 4, g.bytes.begin() + 0x100);
    PutBe(g.bytes, 0x1A0, 0, 4);
    PutBe(g.bytes, 0x1A4, 0x7FFFF, 4);
    Fill(g.bytes, 0x60000, 0x80000);
    for (int k = 0; k < 4; ++k) PutBe(g.bytes, 0x1000 + 4 * k, 0x10000 + 0x1000 * k, 4);
    g.place.offset = 0x1000;
    g.place.layout = Layout("p32be");
    g.place.count = 4;
    g.form.map = Map("genesis");
    g.checksumBytes = {{0x18E, 2}};
    g.sizeFields = {0x1A4, 0x1A5, 0x1A6, 0x1A7};
    g.expandTo = 0x100000;
    Finish(g, 0x14000);
    return g;
}

bool ChecksumHolds(const Game& g, const Bytes& b) {
    switch (g.kind) {
        case MapKind::LoRom:
        case MapKind::HiRom:
        case MapKind::ExHiRom: return test::SnesHolds(b, SnesHeaderAt(g.kind, 0));
        case MapKind::GameBoy: return test::GameBoyHolds(b);
        case MapKind::Gba: return test::GbaHolds(b);
        case MapKind::Genesis: return test::MegaDriveHolds(b);
        case MapKind::Nes: return true;
    }
    return false;
}

bool Inside(const std::vector<ByteRun>& runs, uint64_t at) {
    return std::any_of(runs.begin(), runs.end(),
                       [&](const ByteRun& r) { return at >= r.offset && at < r.offset + r.bytes; });
}

// Everything a placement must hold to: only the songs, their entries, the
// fill, the checksums and a grown file's room and size changed; the table
// read again gives each new song at its entry and every other entry and
// song as it was; the checksums hold; both patches make the new file
// through libmgba and the library's own appliers.
void ExpectSound(const Game& g, const std::vector<SongReplacement>& reps, const PlacementResult& r) {
    ASSERT_EQ(r.outcome, PlacementOutcome::Placed) << r.why;
    const Bytes& now = r.bytes;
    const Bytes& old = g.bytes;
    std::vector<ByteRun> allowed = g.checksumBytes;
    std::map<uint32_t, const PlacedSong*> placed;
    ASSERT_EQ(r.songs.size(), reps.size());
    for (size_t i = 0; i < reps.size(); ++i) {
        const PlacedSong& s = r.songs[i];
        ASSERT_EQ(s.entry, reps[i].entry);
        placed[s.entry] = &s;
        allowed.push_back({s.newStart, s.bytes});
        const SongSpan& span = g.songs[s.entry];
        if (s.where == SongWhere::InPlace) {
            EXPECT_EQ(s.newStart, *span.start);
            allowed.push_back({*span.start, *span.end + 1 - *span.start});
            for (uint64_t at = s.newStart + s.bytes; at <= *span.end; ++at) ASSERT_EQ(now[at], r.fill) << at;
        }
        if (g.place.split) {
            for (uint64_t at : {g.place.lo, g.place.hi, *g.place.bankTable}) allowed.push_back({at + s.entry, 1});
        } else {
            allowed.push_back({g.entries[s.entry].offset, g.place.layout.size});
        }
        ASSERT_LE(s.newStart + s.bytes, now.size());
        EXPECT_TRUE(std::equal(reps[i].bytes.begin(), reps[i].bytes.end(), now.begin() + s.newStart));
    }
    if (r.expanded) {
        allowed.push_back({old.size(), now.size() - old.size()});
        for (uint64_t at : g.sizeFields) allowed.push_back({at, 1});
    }
    for (uint64_t at = 0; at < old.size(); ++at) {
        if (now[at] != old[at]) {
            ASSERT_TRUE(Inside(allowed, at)) << "byte " << std::hex << at << " changed";
        }
    }

    std::vector<TableEntry> again;
    std::string why;
    ASSERT_TRUE(ReadTable(GameFile::FromBytes({reinterpret_cast<const char*>(now.data()), now.size()}), g.place,
                          again, why))
        << why;
    for (const TableEntry& e : again) {
        const auto start = Locate(g, e);
        if (placed.count(e.index)) {
            EXPECT_EQ(start, placed[e.index]->newStart) << "entry " << e.index;
            EXPECT_EQ(e.pointer, placed[e.index]->newPointer);
            EXPECT_EQ(e.bank, placed[e.index]->newBank);
        } else {
            EXPECT_EQ(e, g.entries[e.index]);
            const SongSpan& span = g.songs[e.index];
            if (span.end) {
                EXPECT_TRUE(std::equal(old.begin() + *span.start, old.begin() + *span.end + 1,
                                       now.begin() + *span.start))
                    << "song " << e.index << " changed";
            }
        }
    }
    EXPECT_TRUE(ChecksumHolds(g, now));
    for (const ChecksumField& f : r.after) EXPECT_TRUE(f.Right()) << f.name;
    test::ExpectPatchesMake(old, now, r.sourceHints);
}

struct Case {
    const char* what;
    uint32_t entry;
    uint64_t bytes;
    bool expand;
    PlacementOutcome outcome;
    SongWhere where;
    uint64_t at;       // the new start (Placed), the largest free run (NothingFits)
    uint32_t bank;     // the new bank, where the entry keeps one
    const char* says;  // part of why (not Placed)
};

PlacementResult Place(const Game& g, const std::vector<SongReplacement>& reps, bool expand,
                      PlacementRules rules = {}) {
    PlacementInput in;
    in.file = g.bytes;
    in.place = g.place;
    in.entries = g.entries;
    in.songs = g.songs;
    in.form = g.form;
    in.rules = rules;
    if (expand) in.rules.expandTo = g.expandTo;
    in.replacements = reps;
    return PlaceSongs(in);
}

void RunCases(const Game& g, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(g.name + ": " + c.what);
        const std::vector<SongReplacement> reps = {{c.entry, test::NoiseBytes(c.bytes, c.entry + 7)}};
        const PlacementResult r = Place(g, reps, c.expand);
        ASSERT_EQ(r.outcome, c.outcome) << r.why;
        if (c.outcome != PlacementOutcome::Placed) {
            EXPECT_NE(r.why.find(c.says), std::string::npos) << r.why;
            EXPECT_TRUE(r.bytes.empty());
            continue;
        }
        EXPECT_EQ(r.songs[0].where, c.where);
        EXPECT_EQ(r.songs[0].newStart, c.at);
        if (g.entries[c.entry].bank >= 0) {
            EXPECT_EQ(r.songs[0].newBank, c.bank);
        }
        EXPECT_EQ(r.expanded, c.where == SongWhere::Expansion);
        ExpectSound(g, reps, r);
    }
}

constexpr auto kPlaced = PlacementOutcome::Placed;
constexpr auto kNothing = PlacementOutcome::NothingFits;
constexpr auto kRefused = PlacementOutcome::Refused;
constexpr auto kIn = SongWhere::InPlace;
constexpr auto kFree = SongWhere::FreeSpace;
constexpr auto kGrown = SongWhere::Expansion;

TEST(SongPlacement, NesFixedBank) {
    const uint64_t bank1 = 16 + 0x4000;
    RunCases(Nes(), {
        {"in place", 1, 0x100, false, kPlaced, kIn, bank1 + 0x580, 0, ""},
        {"free space in the bank, not in bank 0", 2, 0x500, false, kPlaced, kFree, bank1 + 0x2001, 0, ""},
        {"no expansion on the NES", 2, 0x2100, true, kRefused, kIn, 0, 0, "mapper"},
        {"nothing fits", 2, 0x3000, false, kNothing, kIn, 0, 0, "8185 bytes"},
        {"more than a bank", 2, 0x4001, false, kRefused, kIn, 0, 0, "reaches at most 16384 bytes"},
    });
}

TEST(SongPlacement, GameBoyBankByte) {
    RunCases(GameBoy(), {
        {"in place", 0, 0x300, false, kPlaced, kIn, 0x4100, 1, ""},
        {"free space in another bank", 1, 0x1000, false, kPlaced, kFree, 0xC001, 3, ""},
        {"a whole bank: the file grows", 1, 0x4000, true, kPlaced, kGrown, 0x10000, 4, ""},
        {"nothing fits", 1, 0x4000, false, kNothing, kIn, 0, 0, "16383 bytes"},
        {"an empty song", 1, 0, false, kRefused, kIn, 0, 0, "empty"},
    });
}

TEST(SongPlacement, SnesLoRomLongPointers) {
    RunCases(LoRom(), {
        {"in place", 0, 0x200, false, kPlaced, kIn, 0x8100, 0x81, ""},
        {"free space, the FastROM bank kept", 0, 0x1000, false, kPlaced, kFree, 0x28001, 0x85, ""},
        {"free space", 2, 0x1000, false, kPlaced, kFree, 0x28001, 0x05, ""},
        // Bank 8 starts right after data: its first byte is left, so the
        // whole-bank song goes to bank 9.
        {"a whole bank: the file grows", 2, 0x8000, true, kPlaced, kGrown, 0x48000, 0x09, ""},
        {"nothing fits", 2, 0x8000, false, kNothing, kIn, 0, 0, "32767 bytes"},
    });
}

TEST(SongPlacement, SnesHiRomBankTable) {
    RunCases(HiRom(), {
        {"in place", 3, 0x400, false, kPlaced, kIn, 0x10D00, 0xC1, ""},
        {"free space in an upper half", 0, 0x2000, false, kPlaced, kFree, 0x48001, 0xC4, ""},
        {"free space, the 40-7D banks kept", 1, 0x2000, false, kPlaced, kFree, 0x48001, 0x44, ""},
        {"a whole bank: the file grows", 0, 0x10000, true, kPlaced, kGrown, 0x90000, 0xC9, ""},
        {"nothing fits", 0, 0x10000, false, kNothing, kIn, 0, 0, "32767 bytes"},
    });
}

TEST(SongPlacement, GbaBusAddresses) {
    RunCases(Gba(), {
        {"in place", 0, 0x1000, false, kPlaced, kIn, 0x10000, 0, ""},
        {"free space", 2, 0x3000, false, kPlaced, kFree, 0x80001, 0, ""},
        {"grown: the free run goes on into the new room", 2, 0x80000, true, kPlaced, kGrown, 0x80001, 0, ""},
        {"nothing fits", 2, 0x80000, false, kNothing, kIn, 0, 0, "524287 bytes"},
        {"past 32 MB", 2, 0x2000001, false, kRefused, kIn, 0, 0, "reaches at most"},
    });
    // The mirror the entry used is kept.
    const Game g = Gba();
    const PlacementResult r = Place(g, {{2, test::NoiseBytes(0x3000, 9)}}, false);
    EXPECT_EQ(r.songs[0].newPointer, 0x0A080001u);
}

TEST(SongPlacement, MegaDriveBigEndian) {
    RunCases(MegaDrive(), {
        {"in place", 3, 0x800, false, kPlaced, kIn, 0x13000, 0, ""},
        {"free space", 1, 0x2000, false, kPlaced, kFree, 0x60001, 0, ""},
        {"grown", 1, 0x20000, true, kPlaced, kGrown, 0x60001, 0, ""},
        {"nothing fits", 1, 0x20000, false, kNothing, kIn, 0, 0, "131071 bytes"},
    });
}

TEST(SongPlacement, SeveralSongsAtOnce) {
    const Game g = GameBoy();
    const std::vector<SongReplacement> reps = {
        {2, test::NoiseBytes(0x200, 1)}, {0, test::NoiseBytes(0x3000, 2)}, {1, test::NoiseBytes(0x900, 3)}};
    const PlacementResult r = Place(g, reps, false);
    ASSERT_EQ(r.outcome, kPlaced) << r.why;
    // In entry order: 0 takes bank 3 (bank 1's run holds EFF bytes after
    // its first), 1 the run in bank 1, 2 stays.
    EXPECT_EQ(r.songs[1].newStart, 0xC001u);
    EXPECT_EQ(r.songs[2].newStart, 0x5101u);
    EXPECT_EQ(r.songs[0].where, kIn);
    ExpectSound(g, reps, r);
}

TEST(SongPlacement, AnotherEntrysSongIsNeverWritten) {
    // Entry 3 points where entry 1 does: entry 1's old bytes are still
    // entry 3's song, so a new entry 1 goes elsewhere.
    Game g = Gba();
    PutLe(g.bytes, 0x100C, 0x08011000, 4);
    g.entries.clear();
    g.songs.clear();
    Finish(g, 0x14000);
    const std::vector<SongReplacement> reps = {{1, test::NoiseBytes(0x100, 4)}};
    const PlacementResult r = Place(g, reps, false);
    ASSERT_EQ(r.outcome, kPlaced) << r.why;
    EXPECT_EQ(r.songs[0].where, kFree);
    ExpectSound(g, reps, r);
}

TEST(SongPlacement, AWrongChecksumIsSaidAndFixedOrKept) {
    Game g = LoRom();
    g.bytes[0x7FDE] ^= 0x01;
    g.bytes[0x7FDC] ^= 0x01;  // still a complement: the sum is what is wrong
    const std::vector<SongReplacement> reps = {{1, test::NoiseBytes(0x100, 5)}};
    PlacementResult r = Place(g, reps, false);
    ASSERT_EQ(r.outcome, kPlaced) << r.why;
    ASSERT_EQ(r.warnings.size(), 2u);  // the checksum and its complement
    EXPECT_NE(r.warnings[0].find("SNES checksum"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("right now"), std::string::npos) << r.warnings[0];
    EXPECT_FALSE(r.before[0].Right());
    ExpectSound(g, reps, r);

    PlacementRules keep;
    keep.keepChecksum = true;
    r = Place(g, reps, false, keep);
    ASSERT_EQ(r.outcome, kPlaced) << r.why;
    EXPECT_NE(r.warnings[0].find("left as it is"), std::string::npos) << r.warnings[0];
    EXPECT_EQ(r.bytes[0x7FDE], g.bytes[0x7FDE]);
    EXPECT_FALSE(test::SnesHolds(r.bytes, 0x7FC0));
}

TEST(SongPlacement, NamedRangesAlignmentAndFill) {
    const Game g = Gba();
    PlacementRules rules;
    rules.freeRanges = {{0x20000, 0x1000}, {0x30000, 0x4000}};
    rules.align = 0x100;
    const std::vector<SongReplacement> reps = {{1, test::NoiseBytes(0x1800, 6)}};
    PlacementResult r = Place(g, reps, false, rules);
    ASSERT_EQ(r.outcome, kPlaced) << r.why;
    EXPECT_EQ(r.songs[0].newStart, 0x30000u);
    // Whatever a named range held, it was asked for: no byte-for-byte
    // check of "only fill changed" there, but the table and songs hold.
    rules.freeRanges = {};
    r = Place(g, reps, false, rules);
    EXPECT_EQ(r.songs[0].newStart, 0x80100u);
    ExpectSound(g, reps, r);
    // In place, the rest becomes the fill byte asked for.
    rules.fill = 0x00;
    r = Place(g, {{1, test::NoiseBytes(0x10, 6)}}, false, rules);
    ASSERT_EQ(r.outcome, kPlaced) << r.why;
    EXPECT_EQ(r.bytes[0x11010], 0x00);
    EXPECT_EQ(r.bytes[0x11FFF], 0x00);
}

TEST(SongPlacement, WrongRequestsAreRefusedWithOneLine) {
    const Game g = Gba();
    struct Bad {
        const char* what;
        std::vector<SongReplacement> reps;
        std::optional<uint64_t> expandTo;
        const char* says;
    } cases[] = {
        {"an entry not in the table", {{9, {1}}}, std::nullopt, "not in the table"},
        {"an entry twice", {{1, {1}}, {1, {2}}}, std::nullopt, "twice"},
        {"a size the console does not allow", {{1, {1}}}, 0x3000000, "32 MB"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        PlacementRules rules;
        rules.expandTo = c.expandTo;
        const PlacementResult r = Place(g, c.reps, false, rules);
        EXPECT_EQ(r.outcome, kRefused);
        EXPECT_NE(r.why.find(c.says), std::string::npos) << r.why;
        EXPECT_EQ(r.why.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace tc
