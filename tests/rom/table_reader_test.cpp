#include "rom/table_reader.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

// The bytes a table takes: entries by their size, the entry --until stops
// at among them, each part of a split table apart.
TEST(TableRuns, TheBytesOfEachShapeOfTable) {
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
    for (const Case& c : cases) EXPECT_EQ(TableRuns(c.place, c.entries), c.runs) << c.name;
}

}  // namespace
}  // namespace tc
