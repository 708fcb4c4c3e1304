/*
 * Tests the table reader: ParseEntryLayout turns layout text into entry size, pointer place and
 * bank place, PointerOf reads a pointer by that layout, ReadTable reads entries from a GameFile
 * for plain, bank-carrying and split lo/hi tables and reports tables outside the file, and
 * TableRuns gives the byte ranges a table takes. Expected values are written out per case, so each
 * layout rule is pinned by its numbers.
 */
#include "rom/table_reader.h"

#include "rom_test_support.h"

namespace tc {
namespace {

// Layout text is comma-separated fields: p16, p24 or p32 with le or be for the pointer, b8 for a
// bank byte, xN to skip N bytes; the size is their sum and positions follow field order. For
// x1,b8,x1,p24le the bank is byte 1 and the pointer is bytes 3 to 5 (04 05 06), read little-endian
// as 0x060504.
TEST(EntryLayout, FieldsGiveTheEntrysShape) {
    // The bytes 01 02 03 04 05 06 07: where each layout finds its pointer.
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7};
    struct Case {
        const char* text;
        uint32_t size, pointerAt;
        int bankAt;  // -1: none
        uint32_t pointer;
    } cases[] = {
        {"p16le", 2, 0, -1, 0x0201},
        {"p16be", 2, 0, -1, 0x0102},
        {"p24le", 3, 0, -1, 0x030201},
        {"p24be", 3, 0, -1, 0x010203},
        {"p32le", 4, 0, -1, 0x04030201},
        {"p32be", 4, 0, -1, 0x01020304},
        {"b8,p16le", 3, 1, 0, 0x0302},
        {"p16le,b8", 3, 0, 2, 0x0201},
        {"x2,p16be,x1", 5, 2, -1, 0x0304},
        {"p16le,x12", 14, 0, -1, 0x0201},
        {"x1,b8,x1,p24le", 6, 3, 1, 0x060504},
        {"x255,p16le", 257, 255, -1, 0},
    };
    for (const Case& c : cases) {
        EntryLayout l;
        std::string why;
        ASSERT_TRUE(ParseEntryLayout(c.text, l, why)) << c.text << ": " << why;
        EXPECT_EQ(l.size, c.size) << c.text;
        EXPECT_EQ(l.pointerAt, c.pointerAt) << c.text;
        EXPECT_EQ(l.bankAt.has_value(), c.bankAt >= 0) << c.text;
        if (c.bankAt >= 0) {
            EXPECT_EQ(*l.bankAt, static_cast<uint32_t>(c.bankAt)) << c.text;
        }
        // x255,p16le needs 257 bytes, more than the seven here, so its pointer is not read.
        if (l.size <= sizeof bytes) {
            EXPECT_EQ(PointerOf(l, bytes), c.pointer) << c.text;
        }
    }
    // Rejected: empty text, no byte order, upper case, stray commas, a second bank byte, an 8-bit
    // pointer, a skip with no count, a negative or zero-led count, a count of 1000, and fields not
    // separated by commas.
    for (const char* bad : {"", "p16", "P16LE", "p16le,", ",p16le", "p16le,b8,b8", "p8le",
                            "p16le,x", "p16le,x-1", "p16le,x01", "p16le,x1000", "p16le p16be"}) {
        EntryLayout l;
        std::string why;
        EXPECT_FALSE(ParseEntryLayout(bad, l, why)) << bad;
        // The reason must quote the bad text after an apostrophe.
        EXPECT_NE(why.find('\'' + std::string(bad)), std::string::npos) << bad << ": " << why;
    }
}

TEST(TableReader, EntriesAreTheBytesTheyClaim) {
    // 40 bytes 00..27; tables of each shape read at 4.
    std::string bytes;
    // Each byte equals its offset, so every expected pointer and bank can be read off the offsets.
    for (int b = 0; b < 40; ++b) bytes += static_cast<char>(b);
    const GameFile file = GameFile::FromBytes(bytes);
    std::string error;

    // b8,p16be at 4 with bankAdd 0x10: the first entry's bank byte 04 becomes 0x14 and bytes 05 06
    // give 0x0506. TableEntry here is index, offset, pointer, bank.
    TablePlace packed;
    packed.offset = 4;
    ASSERT_TRUE(ParseEntryLayout("b8,p16be", packed.layout, error));
    packed.count = 3;
    packed.bankAdd = 0x10;
    std::vector<TableEntry> entries;
    ASSERT_TRUE(ReadTable(file, packed, entries, error)) << error;
    EXPECT_EQ(entries, (std::vector<TableEntry>{{0, 4, 0x0506, 0x14},
                                               {1, 7, 0x0809, 0x17},
                                               {2, 10, 0x0B0C, 0x1A}}));

    // With until 0x0C0B0A the reader stops at the third entry, whose bytes 0A 0B 0C read
    // little-endian make that value, so two entries come back. pointerCarriesBank takes the bank
    // from the pointer's top byte, 0x06 for 0x060504. The three earlier entries are replaced, not
    // appended to.
    TablePlace wide;
    wide.offset = 4;
    ASSERT_TRUE(ParseEntryLayout("p24le", wide.layout, error));
    wide.until = 0x0C0B0A;  // the third entry
    wide.pointerCarriesBank = true;
    ASSERT_TRUE(ReadTable(file, wide, entries, error)) << error;
    EXPECT_EQ(entries, (std::vector<TableEntry>{{0, 4, 0x060504, 0x06}, {1, 7, 0x090807, 0x09}}));

    // Low bytes at 4, high bytes at 20, banks at 30; tableEnd 7 ends the low half, giving three
    // entries whose offset is the low byte's, e.g. 0x14 and 0x04 make 0x1404 with the bank 30 read
    // from offset 30.
    TablePlace split;
    split.split = true;
    split.lo = 4;
    split.hi = 20;
    split.bankTable = 30;
    split.tableEnd = 7;
    ASSERT_TRUE(ReadTable(file, split, entries, error)) << error;
    EXPECT_EQ(entries, (std::vector<TableEntry>{{0, 4, 0x1404, 30}, {1, 5, 0x1505, 31},
                                               {2, 6, 0x1606, 32}}));
}

// A split table's length by --until: each pointer is its high byte then
// its low byte, also where the end is looked for. The first pointer, 8012,
// is the terminator with its bytes the other way round.
TEST(TableReader, ASplitTableEndsAtThePointerItsTwoBytesMake) {
    // Combined high byte over low byte, only the fourth pair equals until 0x1280, so the three
    // pairs before it come back as entries. TableRuns then counts four bytes in each half, the
    // terminator's pair included.
    std::string bytes(0x20, '\0');
    const uint16_t pointers[] = {0x8012, 0x8A40, 0x9F00, 0x1280, 0x8012};
    for (size_t k = 0; k < std::size(pointers); ++k) {
        bytes[0x04 + k] = static_cast<char>(pointers[k] & 0xFF);  // low bytes
        bytes[0x10 + k] = static_cast<char>(pointers[k] >> 8);    // high bytes
    }
    const GameFile file = GameFile::FromBytes(bytes);
    TablePlace split;
    split.split = true;
    split.lo = 0x04;
    split.hi = 0x10;
    split.until = 0x1280;
    std::vector<TableEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadTable(file, split, entries, error)) << error;
    EXPECT_EQ(entries, (std::vector<TableEntry>{{0, 4, 0x8012}, {1, 5, 0x8A40}, {2, 6, 0x9F00}}));
    EXPECT_EQ(TableRuns(split, entries.size()),
              (std::vector<ByteRun>{{0x04, 4}, {0x10, 4}}))
        << "the terminator's bytes are the table's own";
}

TEST(TableReader, ATableNotInsideTheFileNamesTheOptionAndTheSize) {
    // The default layout takes two bytes per entry, as the 4-byte message for two entries from
    // 0xFE shows. Messages name the option whose bytes fall outside (--table-at, --lo-table,
    // --hi-table) and give the run's last byte, 0xFE + 4 - 1 = 0x101. An offset outside the file
    // is reported before any length, so 0xFFFFFFFF with a million entries gets the offset message.
    const GameFile file = GameFile::FromBytes(std::string(0x100, '\x11'));
    struct Case {
        bool split;
        uint64_t first, second;
        uint32_t count;
        const char* error;  // nullptr: read
    } cases[] = {
        {false, 0xFE, 0, 1, nullptr},
        {false, 0xFE, 0, 2,
         "--table-at: 4 bytes from 0xFE run to 0x101, past the end of the game file "
         "(size 0x100, 256 bytes)"},
        {false, 0x100, 0, 1,
         "--table-at: offset 0x100 is not inside the game file (size 0x100, 256 bytes)"},
        {false, 0xFFFFFFFF, 0, 1000000,
         "--table-at: offset 0xFFFFFFFF is not inside the game file (size 0x100, 256 bytes)"},
        {true, 0xF0, 0xF8, 8, nullptr},
        {true, 0xF9, 0x00, 8,
         "--lo-table: 8 bytes from 0xF9 run to 0x100, past the end of the game file "
         "(size 0x100, 256 bytes)"},
        {true, 0x00, 0x200, 8,
         "--hi-table: offset 0x200 is not inside the game file (size 0x100, 256 bytes)"},
    };
    for (const Case& c : cases) {
        TablePlace place;
        place.split = c.split;
        // offset and lo both take first, so each case reads the same place in either shape.
        place.offset = place.lo = c.first;
        place.hi = c.second;
        place.count = c.count;
        std::vector<TableEntry> entries;
        std::string error;
        const bool ok = ReadTable(file, place, entries, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.first << " " << c.count;
        if (c.error) EXPECT_EQ(error, c.error);
        else EXPECT_EQ(entries.size(), c.count);
    }
}

// The bytes a table takes: entries by their size, the entry --until stops
// at among them, each part of a split table apart.
TEST(TableRuns, TheBytesOfEachShapeOfTable) {
    // Entries sit at 0x8000 unless split. Five-byte entries give 4 * 5 = 20 bytes, three p16le
    // entries plus the terminator give 8, and a split table gives one run per half, plus one for
    // its banks, each as long as the entry count.
    auto place = [](const char* layout) {
        TablePlace p;
        std::string why;
        EXPECT_TRUE(ParseEntryLayout(layout, p.layout, why)) << why;
        p.offset = 0x8000;
        return p;
    };
    TablePlace wide = place("b8,p16le,x2");
    TablePlace until = place("p16le");
    until.until = 0xFFFF;
    TablePlace split = place("p16be");
    split.split = true;
    split.lo = 0x100;
    split.hi = 0x180;
    TablePlace banked = split;
    banked.bankTable = 0x200;
    struct Case {
        const char* name;
        const TablePlace& place;
        size_t entries;
        std::vector<ByteRun> runs;
    } cases[] = {
        {"entries of five bytes", wide, 4, {{0x8000, 20}}},
        {"ended by --until", until, 3, {{0x8000, 8}}},
        {"split", split, 7, {{0x100, 7}, {0x180, 7}}},
        {"split with banks", banked, 7, {{0x100, 7}, {0x180, 7}, {0x200, 7}}},
        {"no entries", wide, 0, {}},
    };
    // No entries give no runs at all, not an empty run.
    for (const Case& c : cases) EXPECT_EQ(TableRuns(c.place, c.entries), c.runs) << c.name;
}

}  // namespace
}  // namespace tc
