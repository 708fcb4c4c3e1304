// The generated games are what they claim: headers as each console checks
// them, and tables that the table reader, given the truth's options, reads
// as the truth says.
#include "console_games.h"

#include <gtest/gtest.h>

#include "rom/address_map.h"
#include "rom/console_kind.h"
#include "rom/entry_layout.h"
#include "rom/game_file.h"
#include "rom/table_reader.h"

namespace tc {
namespace {

using games::Console;
using games::ConsoleGame;
using games::TableTruth;

// Casting to uint8_t stops bytes from 0x80 up from sign-extending through char, and at() throws on
// a read past the end instead of reading beyond the string. The readers below build 16- and 32-bit
// values from it in either byte order: bytes 34 12 give Le16 0x1234 and Be16 0x3412.
uint32_t Byte(const std::string& b, uint64_t at) { return static_cast<uint8_t>(b.at(at)); }
uint32_t Le16(const std::string& b, uint64_t at) { return Byte(b, at) | Byte(b, at + 1) << 8; }
uint32_t Be16(const std::string& b, uint64_t at) { return Byte(b, at) << 8 | Byte(b, at + 1); }
uint32_t Be32(const std::string& b, uint64_t at) { return Be16(b, at) << 16 | Be16(b, at + 2); }

// The parsed form of one table's options: its address map, its entry layout, and the header length
// DetectHeader finds in the file for that map.
struct Reading {
    AddressMap map;
    EntryLayout layout;
    uint32_t header = 0;
};

// A string that fails to parse is reported through EXPECT, but the reading is still returned with
// default-built members, so the caller's checks run and fail on their own.
Reading ReadingOf(const GameFile& file, const TableTruth& t) {
    Reading r;
    std::string error;
    EXPECT_TRUE(ParseAddressMap(t.map, r.map, error)) << error;
    EXPECT_TRUE(ParseEntryLayout(t.entry, r.layout, error)) << error;
    r.header = DetectHeader(r.map, &file);
    return r;
}

// The targets the table reader and the map give for the truth's options.
std::vector<uint64_t> ReadStarts(const GameFile& file, const TableTruth& t) {
    const Reading r = ReadingOf(file, t);
    TablePlace place;
    place.offset = t.offset;
    place.layout = r.layout;
    place.count = t.count;
    // The pointer is taken to hold the bank only for a banked map with no bank given in its
    // options and an entry whose pointer is wide.
    place.pointerCarriesBank = r.map.Banked() && !r.map.bank && r.layout.WidePointer();
    std::vector<TableEntry> entries;
    std::string error;
    EXPECT_TRUE(ReadTable(file, place, entries, error)) << error;
    std::vector<uint64_t> starts;
    for (const TableEntry& e : entries) {
        // A negative bank means the entry gave none, and 0 is passed instead.
        const uint32_t bank = e.bank >= 0 ? static_cast<uint32_t>(e.bank) : 0;
        // With the bank carried in the pointer, only its low 16 bits are the address within that
        // bank.
        const uint32_t pointer = place.pointerCarriesBank ? e.pointer & 0xFFFF : e.pointer;
        // A pointer the map cannot place becomes UINT64_MAX rather than being dropped, so the list
        // keeps one start per entry and the comparison with the truth shows which entry differs.
        starts.push_back(LocatePointer(r.map, r.header, bank, pointer).value_or(UINT64_MAX));
    }
    return starts;
}

// Where the map puts the address the truth gives for the table.
std::optional<uint64_t> Place(const GameFile& file, const TableTruth& t) {
    const Reading r = ReadingOf(file, t);
    // NES and Game Boy truths give the bank apart from the address. For the others the bank is the
    // address bits above 16: 0x028000 gives bank 2, and a banked map then gets only 0x8000.
    const bool small = r.map.kind == MapKind::Nes || r.map.kind == MapKind::GameBoy;
    const uint32_t bank = small ? t.bank : t.address >> 16;
    return LocatePointer(r.map, r.header, bank, r.map.Banked() ? t.address & 0xFFFF : t.address);
}

void CheckHeader(Console console, const std::string& b, const GameFile& file) {
    const std::vector<MapFit> fits = FittingMaps(file);
    switch (console) {
        case Console::Nes:
            // Two 16 KB program banks, one 8 KB of tiles, mapper 0.
            EXPECT_EQ(b.substr(0, 4), std::string("NES\x1A", 4));
            EXPECT_EQ(Byte(b, 4), 2u);
            EXPECT_EQ(Byte(b, 5), 1u);
            // The mapper number's low nibble is the high nibble of byte 6 and its high nibble is
            // the high nibble of byte 7. Both must be zero.
            EXPECT_EQ((Byte(b, 6) >> 4) | (Byte(b, 7) & 0xF0), 0u);
            // A 16-byte header, two 0x4000 program banks and one 0x2000 tile bank: 16 + 0x8000 +
            // 0x2000 = 0xA010 bytes.
            EXPECT_EQ(b.size(), 16u + 0x8000 + 0x2000);
            EXPECT_EQ(fits, (std::vector<MapFit>{{MapKind::Nes, 16}}));
            break;
        case Console::GameBoy: {
            uint32_t global = 0;
            // The global checksum adds every byte except its own two at 0x14E and 0x14F, kept to
            // 16 bits and stored big-endian.
            for (size_t at = 0; at < b.size(); ++at)
                if (at != 0x14E && at != 0x14F) global += Byte(b, at);
            EXPECT_EQ(Be16(b, 0x14E), global & 0xFFFF);
            EXPECT_EQ(Byte(b, 0x147), 0x01u);               // MBC1
            // Byte 0x148 doubles 32 KB once per step: a value of 2 means 0x20000 bytes.
            EXPECT_EQ(b.size(), size_t{0x8000} << Byte(b, 0x148));
            EXPECT_EQ(fits, (std::vector<MapFit>{{MapKind::GameBoy, 0}}));
            break;
        }
        case Console::SnesLoRom:
        case Console::SnesHiRom: {
            // These are file offsets of the header, with no copier header before it.
            const uint64_t at = console == Console::SnesLoRom ? 0x7FC0 : 0xFFC0;
            uint32_t sum = 0;
            for (size_t k = 0; k < b.size(); ++k)
                sum += k >= at + 0x1C && k < at + 0x20 ? 0 : Byte(b, k);
            sum += 0xFF + 0xFF;  // the complement and checksum as FFFF and 0000
            EXPECT_EQ(Le16(b, at + 0x1E), sum & 0xFFFF);
            // The complement is the checksum with all 16 bits flipped: checksum 0x1234 goes with
            // complement 0xEDCB.
            EXPECT_EQ(Le16(b, at + 0x1C) ^ Le16(b, at + 0x1E), 0xFFFFu);
            EXPECT_EQ(Byte(b, at + 0x15), console == Console::SnesLoRom ? 0x20u : 0x21u);
            // Byte 0x17 gives the size as 1 KB doubled that many times: 9 means 512 KB.
            EXPECT_EQ(b.size(), size_t{1024} << Byte(b, at + 0x17));
            EXPECT_EQ(fits, (std::vector<MapFit>{
                                {console == Console::SnesLoRom ? MapKind::LoRom : MapKind::HiRom, 0}}));
            break;
        }
        case Console::Gba:
            EXPECT_EQ(Byte(b, 0xB2), 0x96u);
            EXPECT_EQ(fits, (std::vector<MapFit>{{MapKind::Gba, 0}}));
            break;
        case Console::Genesis: {
            uint32_t sum = 0;
            // Big-endian words from 0x200 to the end are summed; the at + 1 bound leaves out a
            // trailing odd byte.
            for (size_t at = 0x200; at + 1 < b.size(); at += 2) sum += Be16(b, at);
            EXPECT_EQ(Be16(b, 0x18E), sum & 0xFFFF);
            // The stored 32-bit value is the file's last offset, one less than its size.
            EXPECT_EQ(Be32(b, 0x1A4), b.size() - 1);
            EXPECT_EQ(fits, (std::vector<MapFit>{{MapKind::Genesis, 0}}));
            break;
        }
    }
}

void CheckGame(const ConsoleGame& g) {
    const std::string& b = g.bytes;
    const GameFile file = GameFile::FromBytes(b);
    const games::GameTruth& t = g.truth;
    // Every generated game must fit in 1 MB.
    EXPECT_LE(b.size(), 0x100000u);
    CheckHeader(t.console, b, file);

    // The song, pattern and record tables get the same checks; the trace names a failing one by
    // its entry layout and offset.
    for (const TableTruth* table : {&t.songs, &t.next, &t.records}) {
        SCOPED_TRACE(table->entry + " at " + std::to_string(table->offset));
        EXPECT_EQ(table->starts.size(), table->count);
        EXPECT_EQ(ReadStarts(file, *table), table->starts);
        // The truth's address, placed through the truth's own map, must land on the truth's
        // offset.
        EXPECT_EQ(Place(file, *table), table->offset);
        // Each table must have reading code, and each piece of it must sit at an offset inside the
        // game.
        EXPECT_FALSE(table->readers.empty());
        for (const games::ReadingCode& r : table->readers) EXPECT_LT(r.at, b.size());
    }
    // The pattern table touches the song table and starts below its last.
    EXPECT_EQ(t.next.entry, t.songs.entry);
    const Reading songs = ReadingOf(file, t.songs), records = ReadingOf(file, t.records);
    // The pattern table starts right after the song table: 8 songs of 2-byte entries at 0x1000 put
    // it at 0x1010.
    EXPECT_EQ(t.next.offset, t.songs.offset + uint64_t{t.songs.count} * songs.layout.size);
    EXPECT_LT(t.next.starts.front(), t.songs.starts.back());
    // Records: a pointer every few bytes.
    EXPECT_GT(records.layout.size, records.layout.pointerBytes + (records.layout.bankAt ? 1u : 0u));

    // Each song ends where the next begins; after the last, filler or a
    // block the code reads. No song holds a run of filler.
    ASSERT_EQ(t.songEnds.size(), t.songs.count);
    for (size_t k = 0; k < t.songEnds.size(); ++k) {
        EXPECT_GT(t.songEnds[k], t.songs.starts[k]);
        if (k + 1 < t.songEnds.size()) {
            EXPECT_EQ(t.songEnds[k], t.songs.starts[k + 1]);
        }
        uint32_t run = 0;
        // run counts consecutive filler bytes and resets on any other byte; the assertion stops
        // the test at the first run of 16.
        for (uint64_t at = t.songs.starts[k]; at < t.songEnds[k]; ++at) {
            run = Byte(b, at) == t.fill ? run + 1 : 0;
            ASSERT_LT(run, 16u) << "song " << k;
        }
    }
    const uint64_t last = t.songEnds.back();
    if (t.blockAfterSongs.empty()) {
        // With no block after the songs, the 16 bytes after the last song must all be filler.
        EXPECT_EQ(b.substr(last, 16), std::string(16, static_cast<char>(t.fill)));
    } else {
        EXPECT_NE(Byte(b, last), t.fill);
        // Each reading code's names value, masked, must point at the end of the last song.
        for (const games::ReadingCode& r : t.blockAfterSongs) EXPECT_EQ(r.names & 0x01FFFFFF, last);
    }
}

TEST(ConsoleGames, HeadersAndTablesAreWhatTheTruthSays) {
    for (Console console : games::AllConsoles()) {
        // Each console gets three seeds. The false asks for a valid checksum, as the zero-checksum
        // test below shows by passing true.
        for (uint32_t seed : {1u, 2u, 77u}) {
            SCOPED_TRACE(std::string(games::ConsoleName(console)) + " seed " + std::to_string(seed));
            CheckGame(games::MakeConsoleGame(console, {seed, false}));
        }
    }
}

TEST(ConsoleGames, TheSameSeedGivesTheSameGame) {
    for (Console console : games::AllConsoles()) {
        SCOPED_TRACE(games::ConsoleName(console));
        const ConsoleGame a = games::MakeConsoleGame(console, {5, false});
        // The same seed gives the same bytes, and a different seed gives different ones.
        EXPECT_EQ(a.bytes, games::MakeConsoleGame(console, {5, false}).bytes);
        EXPECT_NE(a.bytes, games::MakeConsoleGame(console, {6, false}).bytes);
    }
}

TEST(ConsoleGames, ASnesHeaderWithZeroChecksumDiffersInItOnly) {
    for (Console console : {Console::SnesLoRom, Console::SnesHiRom}) {
        SCOPED_TRACE(games::ConsoleName(console));
        const ConsoleGame valid = games::MakeConsoleGame(console, {3, false});
        const ConsoleGame zero = games::MakeConsoleGame(console, {3, true});
        const uint64_t at = console == Console::SnesLoRom ? 0x7FC0 : 0xFFC0;
        EXPECT_EQ(zero.bytes.substr(at + 0x1C, 4), std::string(4, '\0'));
        std::string patched = valid.bytes;
        // Zeroing the four complement and checksum bytes of the valid game must give the
        // zero-checksum game byte for byte.
        patched.replace(at + 0x1C, 4, std::string(4, '\0'));
        EXPECT_EQ(zero.bytes, patched);
        // A printable title and a map byte of the right kind stay.
        for (uint64_t k = at; k < at + 21; ++k) EXPECT_TRUE(std::isprint(Byte(zero.bytes, k))) << k;
        // Masking with 0xEF ignores bit 4, so a map byte of 0x30 also counts as 0x20.
        EXPECT_EQ(Byte(zero.bytes, at + 0x15) & 0xEF, console == Console::SnesLoRom ? 0x20u : 0x21u);
    }
}

}  // namespace
}  // namespace tc
