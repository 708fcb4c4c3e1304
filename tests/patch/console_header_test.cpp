/*
 * Tests checksum reading and fixing for each console, and the growth of a ROM to a larger size.
 * ReadChecksums reports each checksum field with its file offset and the value it should hold.
 * FixChecksums writes the right values and returns the fields as they were, and the support
 * helpers then check the file by each console's own rule. CanExpand and ExpandFile must agree on
 * every size, and a grown file keeps all old bytes except the header fields that state the new
 * size.
 */
#include "patch/console_header.h"

#include "patch/expansion.h"
#include "patch_test_support.h"

namespace tc {
namespace {

using test::Bytes;

// One SNES layout: size is the ROM without the copier header, and header is the 0 or 512 bytes
// before it.
struct SnesCase {
    const char* what;
    MapKind kind;
    uint64_t size;
    uint32_t header;
};

TEST(Checksums, SnesAsTheConsoleSumsIt) {
    const SnesCase cases[] = {
        {"LoROM, 1 MB", MapKind::LoRom, 0x100000, 0},
        {"LoROM, 1.5 MB: the last half mirrored", MapKind::LoRom, 0x180000, 0},
        {"LoROM, 1.25 MB", MapKind::LoRom, 0x140000, 0},
        {"LoROM, 3 MB with a copier header", MapKind::LoRom, 0x300000, 512},
        {"LoROM, 7 MB", MapKind::LoRom, 0x700000, 0},
        {"HiROM, 2 MB", MapKind::HiRom, 0x200000, 0},
        {"HiROM, 2.5 MB", MapKind::HiRom, 0x280000, 512},
        {"ExHiROM, 6 MB: the header in the mirrored part", MapKind::ExHiRom, 0x600000, 0},
    };
    for (const SnesCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The noise is seeded with the size, so each case gets its own data; the ROM span skips
        // the copier header, while field offsets count it.
        Bytes file = test::NoiseBytes(c.header + c.size, static_cast<uint32_t>(c.size));
        const uint64_t at = SnesHeaderAt(c.kind, 0);
        const std::span<const uint8_t> rom(file.data() + c.header, c.size);
        auto fields = ReadChecksums(c.kind, c.header, file);
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_FALSE(fields[0].Right());
        // The checksum lies 0x1E and its complement 0x1C past the header offset SnesHeaderAt
        // gives, both moved by the copier header in file terms.
        EXPECT_EQ(fields[0].at, c.header + at + 0x1E);
        EXPECT_EQ(fields[1].at, c.header + at + 0x1C);
        EXPECT_EQ(fields[0].computed, test::SnesRule(rom, at));
        // FixChecksums returns the fields as read before it wrote, so they must equal the earlier
        // read.
        const auto before = FixChecksums(c.kind, c.header, file);
        EXPECT_EQ(before, fields);
        EXPECT_TRUE(test::SnesHolds(rom, at));
        for (const ChecksumField& f : ReadChecksums(c.kind, c.header, file)) EXPECT_TRUE(f.Right()) << f.name;
    }
}

TEST(Checksums, GameBoyGbaAndMegaDrive) {
    {
        SCOPED_TRACE("Game Boy");
        Bytes file = test::NoiseBytes(0x8000, 20);
        auto before = FixChecksums(MapKind::GameBoy, 0, file);
        ASSERT_EQ(before.size(), 2u);
        EXPECT_EQ(before[0].at, 0x14Du);
        EXPECT_EQ(before[1].at, 0x14Eu);
        EXPECT_TRUE(test::GameBoyHolds(file));
        // The global checksum counts the header checksum: fixing only the
        // header would leave it wrong.
        file[0x140] ^= 1;
        // Changing 0x140 makes both fields wrong at once, and a single FixChecksums call must then
        // settle both.
        const auto fields = ReadChecksums(MapKind::GameBoy, 0, file);
        EXPECT_FALSE(fields[0].Right());
        EXPECT_FALSE(fields[1].Right());
        FixChecksums(MapKind::GameBoy, 0, file);
        EXPECT_TRUE(test::GameBoyHolds(file));
    }
    {
        SCOPED_TRACE("GBA");
        Bytes file = test::NoiseBytes(0x1000, 21);
        EXPECT_FALSE(test::GbaHolds(file));
        FixChecksums(MapKind::Gba, 0, file);
        EXPECT_TRUE(test::GbaHolds(file));
    }
    // An even and an odd file size; the ROM end, the offset of the last byte, is written
    // big-endian at 0x1A4, so the sum covers the whole file.
    for (uint64_t size : {0x40000ull, 0x40001ull}) {
        SCOPED_TRACE("Mega Drive, size " + std::to_string(size));
        Bytes file = test::NoiseBytes(size, 22);
        const uint64_t end = size - 1;
        for (int i = 0; i < 4; ++i) file[0x1A4 + i] = static_cast<uint8_t>(end >> (8 * (3 - i)));
        FixChecksums(MapKind::Genesis, 0, file);
        EXPECT_TRUE(test::MegaDriveHolds(file));
        // A ROM end short of the file: the sum stops there, as start-up
        // code stops.
        const uint64_t shorter = 0x1FFFF;
        for (int i = 0; i < 4; ++i) file[0x1A4 + i] = static_cast<uint8_t>(shorter >> (8 * (3 - i)));
        FixChecksums(MapKind::Genesis, 0, file);
        EXPECT_TRUE(test::MegaDriveHolds(file));
        file[0x30000] ^= 0xFF;  // past the end the header gives: not counted
        EXPECT_TRUE(ReadChecksums(MapKind::Genesis, 0, file)[0].Right());
    }
    // NES gives no field to check, and a 32 KB file ends before a HiROM header would lie, so both
    // lists are empty.
    EXPECT_TRUE(ReadChecksums(MapKind::Nes, 16, test::NoiseBytes(0x8010, 23)).empty());
    EXPECT_TRUE(ReadChecksums(MapKind::HiRom, 0, test::NoiseBytes(0x8000, 23)).empty());
}

// One growth case: from and to exclude the copier header, allowed says whether both calls accept
// it, fields lists the (file offset, value) pairs the header must hold afterwards, and says is a
// phrase the refusal must contain.
struct Grow {
    const char* what;
    MapKind kind;
    uint32_t header;
    uint64_t from, to;
    bool allowed;
    std::vector<std::pair<uint64_t, uint8_t>> fields;  // header bytes afterwards
    const char* says = "";
};

TEST(Expansion, SizesTheConsoleAllowsAndTheHeaderThatSaysThem) {
    // Worked values: the SNES size byte at 0x7FD7 is log2 of the size in KB rounded up, so 1 MB
    // gives 10 and 1.5 MB rounds up to 2 MB for 11. The Game Boy byte 0x148 means 32 KB << n, so 1
    // MB is 5. The Mega Drive end 0x1FFFFF is written big-endian at 0x1A4, and the copier header
    // counts 8 KB blocks little-endian, 1 MB being 128 = 0x80.
    const Grow cases[] = {
        {"LoROM 1 MB to 1.5 MB", MapKind::LoRom, 0, 0x100000, 0x180000, true, {{0x7FD7, 11}}},
        {"LoROM with a copier header counting blocks", MapKind::LoRom, 512, 0x80000, 0x100000, true,
         {{0x7FD7 + 512, 10}, {0, 0x80}, {1, 0}}},
        {"LoROM past 4 MB", MapKind::LoRom, 0, 0x100000, 0x480000, false, {}, "up to 4 MB"},
        {"HiROM not whole banks", MapKind::HiRom, 0, 0x100000, 0x108000, false, {}, "64 KB banks"},
        {"ExHiROM to 6 MB", MapKind::ExHiRom, 0, 0x410000, 0x600000, true, {{0x40FFD7, 13}}},
        {"MBC1 to 1 MB", MapKind::GameBoy, 0, 0x40000, 0x100000, true, {{0x148, 5}}},
        {"MBC1 to 4 MB", MapKind::GameBoy, 0, 0x40000, 0x400000, false, {}, "up to 2 MB"},
        {"MBC5 to 8 MB", MapKind::GameBoy, 0, 0x40000, 0x800000, true, {{0x148, 8}}},
        {"Game Boy, not a power of two", MapKind::GameBoy, 0, 0x40000, 0x60000, false, {}, "not one"},
        {"no controller past 32 KB", MapKind::GameBoy, 0, 0x8000, 0x10000, false, {}, "32 KB"},
        {"GBA to 32 MB", MapKind::Gba, 0, 0x100000, 0x2000000, true, {}},
        {"GBA past 32 MB", MapKind::Gba, 0, 0x100000, 0x2000001, false, {}, "32 MB"},
        {"Mega Drive to 2 MB", MapKind::Genesis, 0, 0x80000, 0x200000, true,
         {{0x1A4, 0}, {0x1A5, 0x1F}, {0x1A6, 0xFF}, {0x1A7, 0xFF}}},
        {"Mega Drive, odd", MapKind::Genesis, 0, 0x80000, 0x100001, false, {}, "even"},
        {"Mega Drive past 4 MB", MapKind::Genesis, 0, 0x80000, 0x800000, false, {}, "4 MB"},
        {"NES", MapKind::Nes, 16, 0x8000, 0x10000, false, {}, "mapper"},
        {"not larger", MapKind::Gba, 0, 0x100000, 0x100000, false, {}, "not larger"},
    };
    for (const Grow& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = test::NoiseBytes(c.header + c.from, 30);
        // The cartridge type at 0x147 is picked by case text: 0x19 for the MBC5 case, 0x00 for the
        // one without a controller, and 0x01 for the rest.
        if (c.kind == MapKind::GameBoy) file[0x147] = c.what == std::string("MBC5 to 8 MB") ? 0x19
                                                     : c.what == std::string("no controller past 32 KB") ? 0x00
                                                                                                         : 0x01;
        // A 512-byte copier header is given the block count before growth, from / 8192
        // little-endian: 0x80000 gives 64.
        if (c.header == 512) {
            file[0] = static_cast<uint8_t>(c.from / 8192);
            file[1] = static_cast<uint8_t>(c.from / 8192 >> 8);
        }
        // Gives the NES file the iNES signature; the refusal must still name the mapper.
        if (c.kind == MapKind::Nes) std::copy_n("NES\x1A", 4, file.begin());
        const Bytes before = file;
        std::string why;
        std::vector<uint64_t> written;
        // Both calls must agree on each case; written must end with one entry per expected header
        // field.
        EXPECT_EQ(CanExpand(c.kind, c.header, file, c.to, why), c.allowed) << why;
        const bool grew = ExpandFile(c.kind, c.header, file, c.to, 0xFF, why, &written);
        ASSERT_EQ(grew, c.allowed) << why;
        // A refused growth must leave the file exactly as it was.
        if (!grew) {
            EXPECT_EQ(file, before);
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
            continue;
        }
        ASSERT_EQ(file.size(), c.header + c.to);
        // Bytes past the old end take the 0xFF fill passed in.
        EXPECT_TRUE(std::all_of(file.begin() + static_cast<ptrdiff_t>(before.size()), file.end(),
                                [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(written.size(), c.fields.size());
        for (const auto& [at, value] : c.fields) EXPECT_EQ(file[at], value) << at;
        // Every old byte outside the listed fields must be unchanged, so the header update touches
        // nothing else.
        for (size_t i = 0; i < before.size(); ++i) {
            const bool field = std::any_of(c.fields.begin(), c.fields.end(),
                                           [&](const auto& f) { return f.first == i; });
            if (!field) {
                ASSERT_EQ(file[i], before[i]) << i;
            }
        }
    }
}

}  // namespace
}  // namespace tc
