#include "rom/pointer_encoding.h"

#include <string>

#include "rom/entry_layout.h"
#include "rom_test_support.h"

namespace tc {
namespace {

AddressMap ParsedMap(const char* text) {
    AddressMap m;
    std::string why;
    EXPECT_TRUE(ParseAddressMap(text, m, why)) << why;
    return m;
}

TEST(PointerEncoding, EveryOffsetComesBackThroughLocatePointer) {
    struct Case {
        const char* map;
        uint32_t header;
        uint64_t size;  // offsets tried: 0 .. size, in steps
    } cases[] = {
        {"lorom", 0, 0x400000},  {"lorom", 512, 0x400200}, {"hirom", 0, 0x400000},
        {"exhirom", 0, 0x800000}, {"gb", 0, 0x800000},      {"nes", 16, 0x80010},
        {"nes,2000,A000", 0, 0x40000}, {"gba", 0, 0x2000000}, {"genesis", 0, 0x400000},
        {"lorom:3", 0, 0x40000}, {"hirom:42", 0, 0x80000}, {"gb:5", 0, 0x20000}, {"nes:2", 16, 0x20010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        const AddressMap map = ParsedMap(c.map);
        size_t shown = 0;
        for (uint64_t offset = 0; offset < c.size + 0x100; offset += 0x1F3) {
            const auto a = AddressOfOffset(map, c.header, offset);
            if (!a) continue;
            ++shown;
            ASSERT_EQ(LocatePointer(map, c.header, a->bank, a->pointer), offset) << offset;
        }
        EXPECT_GT(shown, 0u);
    }
}

TEST(PointerEncoding, WorkedOutByHand) {
    struct Case {
        const char* map;
        uint32_t header;
        uint64_t offset;
        std::optional<MapAddress> like, expected;
    } cases[] = {
        {"lorom", 0, 0x12345, {}, MapAddress{0x02, 0xA345}},
        {"lorom", 0, 0x12345, MapAddress{0x81, 0x8000}, MapAddress{0x82, 0xA345}},
        {"lorom", 0, 0x3F1234, {}, MapAddress{0xFE, 0x9234}},  // 7E is RAM
        {"lorom", 512, 0x100, {}, std::nullopt},               // in the copier header
        {"hirom", 0, 0x12345, {}, MapAddress{0xC1, 0x2345}},
        {"hirom", 0, 0x12345, MapAddress{0x41, 0}, MapAddress{0x41, 0x2345}},
        {"hirom", 0, 0x18345, MapAddress{0x01, 0x8000}, MapAddress{0x01, 0x8345}},
        {"hirom", 0, 0x12345, MapAddress{0x01, 0x8000}, MapAddress{0x41, 0x2345}},  // 01 shows no 2345
        {"exhirom", 0, 0x412345, {}, MapAddress{0x41, 0x2345}},
        {"exhirom", 0, 0x7E8000, {}, MapAddress{0x3E, 0x8000}},
        {"exhirom", 0, 0x7E1000, {}, std::nullopt},
        {"gb", 0, 0x1234, {}, MapAddress{0, 0x1234}},
        {"gb", 0, 0x9234, {}, MapAddress{2, 0x5234}},
        {"gb:5", 0, 0x15000, {}, MapAddress{5, 0x5000}},
        {"gb:5", 0, 0x1000, {}, MapAddress{5, 0x1000}},  // bank 0 is always there
        {"gb:5", 0, 0x9000, {}, std::nullopt},
        {"nes:1", 16, 0x4010 + 0x123, {}, MapAddress{1, 0x8123}},
        {"nes", 16, 0xC010, {}, MapAddress{3, 0x8000}},
        {"gba", 0, 0x123456, {}, MapAddress{0, 0x08123456}},
        {"gba", 0, 0x123456, MapAddress{0, 0x0B000000}, MapAddress{0, 0x0A123456}},
        {"gba", 0, 0x2000000, {}, std::nullopt},
        {"genesis", 0, 0x12345, MapAddress{0, 0xFF000000}, MapAddress{0, 0xFF012345}},
        {"genesis", 0, 0x400000, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.map) + " " + std::to_string(c.offset));
        EXPECT_EQ(AddressOfOffset(ParsedMap(c.map), c.header, c.offset, c.like), c.expected);
    }
}

// An entry's new bytes, put into the table and read back by ReadTable.
TEST(PointerEncoding, EntryBytesAreReadBackAsWritten) {
    struct Case {
        const char* layout;
        bool split, bankTable, carriesBank;
        uint32_t bankAdd;
        MapAddress to;
        uint32_t pointer;  // as ReadTable gives it
        int64_t bank;
    } cases[] = {
        {"p16le", false, false, false, 0, {0, 0x8123}, 0x8123, -1},
        {"p16be,x3", false, false, false, 0, {0, 0x8123}, 0x8123, -1},
        {"b8,p16le", false, false, false, 0, {3, 0x4567}, 0x4567, 3},
        {"p16le,b8", false, false, false, 0x10, {0x13, 0x4567}, 0x4567, 0x13},
        {"p24le", false, false, true, 0, {0xC4, 0x1234}, 0xC41234, 0xC4},
        {"p32le", false, false, true, 0, {0x85, 0x9000}, 0xAA859000, 0x85},  // top byte kept
        {"p32le", false, false, false, 0, {0, 0x08123456}, 0x08123456, -1},
        {"p32be", false, false, false, 0, {0, 0x00123456}, 0x00123456, -1},
        {"p16le", true, true, false, 0, {0xC2, 0xBEEF}, 0xBEEF, 0xC2},
        {"p16le", true, false, false, 0, {0, 0xBEEF}, 0xBEEF, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        TablePlace place;
        std::string why;
        ASSERT_TRUE(ParseEntryLayout(c.layout, place.layout, why)) << why;
        place.split = c.split;
        place.offset = 0x10;
        place.lo = 0x10;
        place.hi = 0x20;
        if (c.bankTable) place.bankTable = 0x30;
        place.pointerCarriesBank = c.carriesBank;
        place.bankAdd = c.bankAdd;
        place.count = 3;
        std::string bytes(0x40, '\xAA');
        std::vector<TableEntry> entries;
        ASSERT_TRUE(ReadTable(GameFile::FromBytes(bytes), place, entries, why)) << why;
        std::vector<BytePatch> patch;
        ASSERT_TRUE(EntryBytes(place, entries[1], c.to, patch, why)) << why;
        for (const BytePatch& b : patch) bytes[b.offset] = static_cast<char>(b.value);
        std::vector<TableEntry> again;
        ASSERT_TRUE(ReadTable(GameFile::FromBytes(bytes), place, again, why)) << why;
        EXPECT_EQ(again[1].pointer, c.pointer);
        EXPECT_EQ(again[1].bank, c.bank);
        EXPECT_EQ(again[0], entries[0]);
        EXPECT_EQ(again[2], entries[2]);
    }
}

TEST(PointerEncoding, EntryBytesRefuseWhatDoesNotFit) {
    TablePlace place;
    std::string why;
    ASSERT_TRUE(ParseEntryLayout("b8,p16le", place.layout, why));
    place.bankAdd = 0x10;
    const TableEntry entry{2, 6, 0x8000, 0x10};
    std::vector<BytePatch> bytes;
    EXPECT_FALSE(EntryBytes(place, entry, {0x0F, 0x8000}, bytes, why));
    EXPECT_NE(why.find("--bank-add"), std::string::npos) << why;
    EXPECT_FALSE(EntryBytes(place, entry, {0x110, 0x8000}, bytes, why));
    EXPECT_FALSE(EntryBytes(place, entry, {0x11, 0x10000}, bytes, why));
    EXPECT_NE(why.find("16-bit"), std::string::npos) << why;
}

}  // namespace
}  // namespace tc
