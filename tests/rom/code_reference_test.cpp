/*
 * Tests for CodeReferenceFinder, which finds the instructions in a game's bytes that read a
 * table's address. Each test plants instruction bytes in filler or takes a generated game, then
 * drives the finder in its required order: Ask for every target, one Build over the bytes, then
 * Find or Partial per target. Found references are turned into short strings, so a case lists what
 * it expects in order. Cases cover each CPU's reads and near misses, the Reason text, the
 * per-value cap that makes a result partial, the by-chance estimate, and every generated console
 * game.
 */
#include "rom/scan/code_reference.h"

#include <gtest/gtest.h>

#include "console_games.h"
#include "rom/entry_layout.h"
#include "rom/game_file.h"
#include "noise_bytes.h"

namespace tc {
namespace {

// Asks for one target, builds over the bytes, then finds. A failed Build is recorded as a test
// failure, but Find still runs so the case reports what it got.
std::vector<CodeReference> Refs(const std::string& bytes, const CodeTarget& target,
                                const CodeSpace& space, const OperandLimits& limits = {}) {
    CodeReferenceFinder finder;
    finder.Ask(target, space);
    const auto span = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(finder.Build(span, limits));
    return finder.Find(target, space);
}

// "at reader named+plus", one a reference.
std::vector<std::string> Seen(const std::vector<CodeReference>& refs) {
    std::vector<std::string> out;
    for (const CodeReference& r : refs) {
        char buf[96];
        // The base printed is named minus plus, so every read of a table shows the table's own
        // address. For example, a read of tbl+1 at 0x15 with named 0xE520 and plus 1 prints as "15
        // LDA abs,Y E51F+1".
        std::snprintf(buf, sizeof buf, "%llX %s %X+%u", static_cast<unsigned long long>(r.at),
                      r.reader.c_str(), r.named - r.plus, r.plus);
        out.push_back(buf);
    }
    return out;
}

// Bytes placed in filler: (offset, bytes) pairs.
std::string Bytes(size_t size, std::initializer_list<std::pair<size_t, std::string>> parts,
                  char fill = '\xEA') {
    // Parts are written in the order given, so a later part overwrites an earlier one where they
    // overlap.
    std::string b(size, fill);
    for (const auto& [at, s] : parts) b.replace(at, s.size(), s);
    return b;
}

std::string S(std::initializer_list<int> v) {
    std::string s;
    // Each value is cut to one char, so only 0 to 0xFF give the intended byte.
    for (int b : v) s += static_cast<char>(b);
    return s;
}

struct Case {
    const char* name;
    std::string bytes;
    CodeTarget target;
    // Passed to SpaceOf; nullopt is used for the CPUs these cases give no map, SPC700 and Z80.
    std::optional<MapKind> kind;
    // The Seen strings expected, in the order Find returns them; an empty list means no reference.
    std::vector<std::string> found;
};

TEST(CodeReference, EachCpusReadsAndNotTheirNeighbours) {
    // Bus address, file offset and entry size in bytes, in the order the game test below fills
    // them from a table.
    const CodeTarget nes{0xE51F, 0x652F, 2};
    const Case cases[] = {
        {"6502 LDA abs,X", Bytes(0x100, {{0x10, S({0xBD, 0x1F, 0xE5})}}), nes, MapKind::Nes,
         {"10 LDA abs,X E51F+0"}},
        {"6502 stores and plain loads name no table",
         Bytes(0x100, {{0x10, S({0x9D, 0x1F, 0xE5})}, {0x20, S({0xAD, 0x1F, 0xE5})},
                       {0x30, S({0x6C, 0x1F, 0xE5})}}),
         nes, MapKind::Nes, {}},
        {"6502 word table: tbl and tbl+1",
         Bytes(0x100, {{0x10, S({0xB9, 0x1F, 0xE5, 0x85, 0xF0, 0xB9, 0x20, 0xE5})}}), nes,
         MapKind::Nes, {"10 LDA abs,Y E51F+0", "15 LDA abs,Y E51F+1"}},
        {"6502 the high byte's read is no table of its own",
         Bytes(0x100, {{0x10, S({0xB9, 0x1F, 0xE5, 0x85, 0xF0, 0xB9, 0x20, 0xE5})}}),
         {0xE520, 0x6530, 2}, MapKind::Nes, {}},
        {"6502 tbl+1 alone names a table one further",
         Bytes(0x100, {{0x15, S({0xB9, 0x20, 0xE5})}}), nes, MapKind::Nes, {}},
        {"6502 tbl+1 far from tbl",
         Bytes(0x200, {{0x10, S({0xB9, 0x1F, 0xE5})}, {0x150, S({0xB9, 0x20, 0xE5})}}), nes,
         MapKind::Nes, {"10 LDA abs,Y E51F+0"}},
        {"6502 two immediates, either order",
         Bytes(0x100, {{0x10, S({0xA2, 0x1F, 0xA0, 0xE5})}, {0x40, S({0xA0, 0xE5, 0xA9, 0x1F})}}), nes,
         MapKind::Nes, {"10 LDX #lo, LDY #hi E51F+0", "40 LDY #hi, LDA #lo E51F+0"}},
        {"6502 one register twice is no address",
         Bytes(0x100, {{0x10, S({0xA9, 0x1F, 0xA9, 0xE5})}}), nes, MapKind::Nes, {}},
        {"65816 LDA long,X through a FastROM mirror, not a bank that is none",
         Bytes(0x20000, {{0x100, S({0xBF, 0xC3, 0xA1, 0x82})}, {0x200, S({0xBF, 0xC3, 0xA1, 0x42})}}),
         {0x02A1C3, 0x121C3, 3}, MapKind::LoRom, {"100 LDA long,X 82A1C3+0"}},
        {"65816 LDA abs,X only in the table's bank",
         Bytes(0x20000, {{0x10010, S({0xBD, 0xC3, 0xA1})}, {0x100, S({0xBD, 0xC3, 0xA1})}}),
         {0x02A1C3, 0x121C3, 3}, MapKind::LoRom, {"10010 LDA abs,X A1C3+0"}},
        {"65816 HiROM mirrors 40-7D and C0-FF",
         Bytes(0x20000, {{0x100, S({0xBF, 0x51, 0x3E, 0x41})}, {0x200, S({0xBF, 0x51, 0x3E, 0x01})}}),
         {0xC13E51, 0x13E51, 2}, MapKind::HiRom, {"100 LDA long,X 413E51+0"}},
        {"SPC700 MOV A,!abs+X, not MOV A,!abs",
         Bytes(0x2000, {{0x300, S({0xF5, 0x34, 0x12})}, {0x400, S({0xE5, 0x34, 0x12})}}),
         {0x1234, 0x1234, 2}, std::nullopt, {"300 MOV A,!abs+X 1234+0"}},
        {"SM83 LD HL,nn from bank 0 and the table's bank, not a third",
         Bytes(0x18000, {{0x800, S({0x21, 0x37, 0x4A})}, {0x14100, S({0x11, 0x37, 0x4A})},
                         {0xC000, S({0x21, 0x37, 0x4A})}, {0x900, S({0x31, 0x37, 0x4A})}},
               '\0'),
         {0x4A37, 0x14A37, 2}, MapKind::GameBoy, {"800 LD HL,nn 4A37+0", "14100 LD DE,nn 4A37+0"}},
        {"Z80 LD IX,nn", Bytes(0x100, {{0x20, S({0xDD, 0x21, 0x34, 0x12})}}, '\0'), {0x1234, 0x1234, 2},
         std::nullopt, {"20 LD IX,nn 1234+0"}},
        {"68000 LEA, MOVEA.L #, PEA at even places only",
         Bytes(0x1000, {{0x100, S({0x41, 0xF9, 0x00, 0x01, 0x04, 0x00})},
                        {0x201, S({0x43, 0xF9, 0x00, 0x01, 0x04, 0x00})},
                        {0x300, S({0x24, 0x7C, 0x00, 0x01, 0x04, 0x00})},
                        {0x400, S({0x48, 0x79, 0x00, 0x01, 0x04, 0x00})},
                        {0x500, S({0x4E, 0xB9, 0x00, 0x01, 0x04, 0x00})}},
               '\x4E'),
         {0x10400, 0x10400, 4}, MapKind::Genesis,
         {"100 LEA abs.L,A0 10400+0", "300 MOVEA.L #imm,A2 10400+0", "400 PEA abs.L 10400+0"}},
        {"Thumb and ARM LDRs that reach the literal; a word nothing loads",
         Bytes(0x3000, {{0x1002, S({0x03, 0x49})},
                        {0x1010, S({0x00, 0x04, 0x01, 0x08})},
                        {0x2000, S({0x10, 0x50, 0x1F, 0xE5})},  // LDR r5,[pc,#-0x10]
                        {0x1FF8, S({0x00, 0x04, 0x01, 0x08})},
                        {0x2800, S({0x00, 0x04, 0x01, 0x08})}},
               '\0'),
         {0x08010400, 0x10400, 4}, MapKind::Gba,
         {"1002 LDR r1,[pc,#0xC] 8010400+0", "2000 LDR r5,[pc,#-0x10] 8010400+0"}},
        {"a literal off its word",
         Bytes(0x2000, {{0x1002, S({0x03, 0x49})}, {0x1011, S({0x00, 0x04, 0x01, 0x08})}}, '\0'),
         {0x08010400, 0x10400, 4}, MapKind::Gba, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole vectors are compared, so an extra, missing or reordered reference fails the case.
        EXPECT_EQ(Seen(Refs(c.bytes, c.target, SpaceOf(c.kind))), c.found);
    }
}

TEST(CodeReference, TheReasonNamesAddressReaderAndPlace) {
    const std::string b = Bytes(0x6000, {{0x5C1F, S({0xBD, 0x1F, 0xE5})}, {0x5C25, S({0xBD, 0x20, 0xE5})}});
    // The second argument is the header size in bytes, as the game test below passes t.header.
    const auto refs = Refs(b, {0xE51F, 0x652F, 2}, SpaceOf(MapKind::Nes, 16));
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].Reason(), "address 0xE51F read by `LDA abs,X` at file 0x5C1F");
    // A read of the table's second byte names the address read and spells it as base plus one, so
    // the reader sees which table it belongs to.
    EXPECT_EQ(refs[1].Reason(), "address 0xE520 (0xE51F + 1) read by `LDA abs,X` at file 0x5C25");
    const std::string arm = Bytes(0x2000, {{0x1002, S({0x03, 0x49})}, {0x1010, S({0x00, 0x04, 0x01, 0x08})}}, '\0');
    const auto thumb = Refs(arm, {0x08010400, 0x10400, 4}, SpaceOf(MapKind::Gba));
    ASSERT_EQ(thumb.size(), 1u);
    // For a PC-relative load the reason also names the literal word the address came from, here
    // 0x1010, reached from the instruction at 0x1002.
    EXPECT_EQ(thumb[0].Reason(),
              "address 0x8010400 read by `LDR r1,[pc,#0xC]` (Thumb) at file 0x1002, from the word at "
              "file 0x1010");
}

TEST(CodeReference, AValueInEveryPlaceIsTooCommonToTell) {
    std::string b;
    // 0x4000 copies of the same three-byte read, so the value E51F occurs 16384 times.
    for (int k = 0; k < 0x4000; ++k) b += S({0xBD, 0x1F, 0xE5});
    CodeReferenceFinder finder;
    const CodeTarget t{0xE51F, 0x10, 2};
    const CodeSpace space = SpaceOf(MapKind::Nes, 16);
    finder.Ask(t, space);
    OperandLimits limits;
    // Caps the references kept for one value. With 16384 occurrences the cap is hit, so the target
    // is Partial and Find returns exactly 100.
    limits.perValue = 100;
    ASSERT_TRUE(finder.Build(std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()), limits));
    EXPECT_TRUE(finder.Partial(t, space));
    EXPECT_EQ(finder.Find(t, space).size(), 100u);
    // A target whose values are rare is complete.
    const CodeTarget rare{0x9000, 0x1010, 2};
    CodeReferenceFinder other;
    other.Ask(rare, space);
    ASSERT_TRUE(other.Build(std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()), limits));
    EXPECT_FALSE(other.Partial(rare, space));
}

TEST(CodeReference, WhatChanceWouldNameIsWeighedByTheFilesSize) {
    // ExpectedByChance is called on a finder with nothing asked or built, so it depends only on
    // target, space and file size.
    const CodeReferenceFinder finder;
    const CodeTarget nes{0xE51F, 0x652F, 2}, gba{0x08010400, 0x10400, 4};
    const CodeSpace nesSpace = SpaceOf(MapKind::Nes), gbaSpace = SpaceOf(MapKind::Gba);
    const double small = finder.ExpectedByChance(nes, nesSpace, 0xA010);
    const double large = finder.ExpectedByChance(nes, nesSpace, 32u << 20);
    // A 16-bit address in a small game is rare by chance, in 32 MB common.
    EXPECT_LT(small, 0.1);
    EXPECT_GT(large, 10);
    // The estimate scales linearly with file size. The ratio must equal 32 MB over 0xA010 bytes to
    // within one part in a million.
    EXPECT_NEAR(large / small, (32u << 20) / double(0xA010), 1e-6 * large / small);
    // A bus address hardly ever.
    EXPECT_LT(finder.ExpectedByChance(gba, gbaSpace, 32u << 20), 0.1);
}

// Every generated game's tables, found from their code alone, all at once.
TEST(CodeReference, FindsTheCodeThatReadsEachGamesTables) {
    for (games::Console console : games::AllConsoles()) {
        SCOPED_TRACE(games::ConsoleName(console));
        const games::ConsoleGame g = games::MakeConsoleGame(console);
        const games::GameTruth& t = g.truth;
        AddressMap map;
        std::string error;
        // The song table's map string sets the address space for all of this game's targets.
        ASSERT_TRUE(ParseAddressMap(t.songs.map, map, error));
        const CodeSpace space = SpaceOf(map.kind, t.header);
        struct Asked {
            CodeTarget target;
            std::vector<games::ReadingCode> readers;
        };
        std::vector<Asked> asked;
        // Each of the three tables is asked with its entry layout's size, and the readers the
        // generator planted are the expected result.
        for (const games::TableTruth* table : {&t.songs, &t.next, &t.records}) {
            EntryLayout l;
            ASSERT_TRUE(ParseEntryLayout(table->entry, l, error));
            asked.push_back({{table->address, table->offset, l.size}, table->readers});
        }
        // Each reader of the block after the songs is its own target: the address it names, at the
        // last song's end offset, one byte wide.
        for (const games::ReadingCode& r : t.blockAfterSongs)
            asked.push_back({{r.names, t.songEnds.back(), 1}, {r}});

        CodeReferenceFinder finder;
        for (const Asked& a : asked) finder.Ask(a.target, space);
        // One Build serves every target asked above; Ask must come before it for each.
        ASSERT_TRUE(finder.Build(std::span(reinterpret_cast<const uint8_t*>(g.bytes.data()), g.bytes.size())));
        for (const Asked& a : asked) {
            SCOPED_TRACE(a.target.offset);
            std::vector<games::ReadingCode> found;
            for (const CodeReference& r : finder.Find(a.target, space)) found.push_back({r.at, r.named, r.reader});
            // Found readers must match the planted ones exactly, with no extra chance hits and
            // none missed.
            EXPECT_EQ(found, a.readers);
            EXPECT_FALSE(finder.Partial(a.target, space));
        }
        // Noise of the same size holds no reference to the song table.
        const std::string noise = test::Noise(g.bytes.size(), 99);
        EXPECT_TRUE(Refs(noise, asked[0].target, space).empty());
    }
}

}  // namespace
}  // namespace tc
