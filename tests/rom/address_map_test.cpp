/*
 * Checks the address maps that turn a console pointer into a game file offset. A map name is
 * parsed into an AddressMap. It is then resolved, with an optional file and forced header, into
 * MapSettings holding base, strip and a pointer window. The expected values are worked by hand
 * from offset = pointer - strip + base. A header of 0x200 is detected for copier-sized SNES files
 * and 0x10 for files starting with the iNES bytes. Further tests cover WindowOf and LocatePointer
 * for a bank plus address, strict parse errors, the 32-bit offset limit, LocateAddress for table
 * addresses, and MapWarning.
 */
#include "rom/address_map.h"

#include "rom_test_support.h"

namespace tc {
namespace {

// None stands for no file at all: it is passed as null, so only an explicitly given header can
// move the base.
enum class FileKind { None, Plain, Copier, Ines };

// A file of the given kind: a copier header makes the size 512 modulo 1024;
// an iNES header starts the file.
GameFile Make(FileKind kind) {
    // MakeLoRom(true) gives a copier-sized file and MakeNes(true) one starting with an iNES
    // header; None returns an empty GameFile that is never used.
    switch (kind) {
        case FileKind::Plain: return GameFile::FromBytes(test::MakeLoRom(false).bytes);
        case FileKind::Copier: return GameFile::FromBytes(test::MakeLoRom(true).bytes);
        case FileKind::Ines: return GameFile::FromBytes(test::MakeNes(true).bytes);
        case FileKind::None: break;
    }
    return {};
}

// The file offset of an in-window pointer by the plain sum.
uint32_t Offset(const MapSettings& s, uint16_t pointer) { return pointer - s.strip + s.base; }

// For lorom:02 the base is 2 * 0x8000 = 0x10000 and the strip is 0x8000, so 0x8012 gives 0x8012 -
// 0x8000 + 0x10000 = 0x10012. A copier file moves this to 0x10212, and a forced header of 0
// cancels that. Bank 0x82 gives the same base as 0x02, and lorom:FF gives 0x7F * 0x8000 =
// 0x3F8000.
TEST(AddressMap, OffsetsWorkedOutByHand) {
    struct Case {
        const char* name;
        FileKind file;
        // Empty means the header is detected from the file; a value forces that header size, 0
        // included.
        std::optional<uint32_t> header;
        uint16_t pointer;
        // Further rows: hirom uses 0x10000 per bank with strip 0, and C2 equals 02. In exhirom,
        // banks 40 to 7F add 0x400000 while 80 maps to 0. gb uses bank * 0x4000 with strip 0x4000,
        // except bank 0 with strip 0. nes uses bank * SIZE, where SIZE defaults to 0x4000, with
        // the strip at WINDOW (default 0x8000); 0x and $ prefixes are accepted.
        uint32_t offset, base, strip;
    } cases[] = {
        {"lorom:02", FileKind::None, {}, 0x8012, 0x10012, 0x10000, 0x8000},
        {"lorom:02", FileKind::Plain, {}, 0x8012, 0x10012, 0x10000, 0x8000},
        {"lorom:02", FileKind::Copier, {}, 0x8012, 0x10212, 0x10200, 0x8000},
        {"lorom:02", FileKind::Copier, 0u, 0x8012, 0x10012, 0x10000, 0x8000},
        {"lorom:82", FileKind::None, {}, 0x8012, 0x10012, 0x10000, 0x8000},
        {"lorom:FF", FileKind::None, {}, 0xFFFF, 0x3FFFFF, 0x3F8000, 0x8000},
        {"lorom:0", FileKind::None, {}, 0x8000, 0x0, 0x0, 0x8000},
        {"hirom:C2", FileKind::None, {}, 0x5CFB, 0x25CFB, 0x20000, 0},
        {"hirom:02", FileKind::None, {}, 0x5CFB, 0x25CFB, 0x20000, 0},
        {"hirom:C2", FileKind::Copier, {}, 0x5CFB, 0x25EFB, 0x20200, 0},
        {"hirom:FF", FileKind::None, {}, 0xFFFF, 0x3FFFFF, 0x3F0000, 0},
        {"exhirom:C2", FileKind::None, {}, 0x5CFB, 0x25CFB, 0x20000, 0},
        {"exhirom:42", FileKind::None, {}, 0x5CFB, 0x425CFB, 0x420000, 0},
        {"exhirom:7F", FileKind::None, {}, 0x0000, 0x7F0000, 0x7F0000, 0},
        {"exhirom:80", FileKind::None, {}, 0x0000, 0x0, 0x0, 0},
        {"exhirom:40", FileKind::Copier, {}, 0x1234, 0x401434, 0x400200, 0},
        {"gb:42", FileKind::None, {}, 0x5DCA, 0x109DCA, 0x108000, 0x4000},
        {"gb:1", FileKind::None, {}, 0x4000, 0x4000, 0x4000, 0x4000},
        {"gb:0", FileKind::None, {}, 0x1234, 0x1234, 0x0, 0x0},
        {"gb:1FF", FileKind::None, {}, 0x7FFF, 0x7FFFFF, 0x7FC000, 0x4000},
        // Game Boy files carry no copier header, whatever their size.
        {"gb:42", FileKind::Copier, {}, 0x5DCA, 0x109DCA, 0x108000, 0x4000},
        {"gb:42", FileKind::None, 0x200u, 0x5DCA, 0x109FCA, 0x108200, 0x4000},
        {"nes:3", FileKind::None, {}, 0x8012, 0x0C012, 0xC000, 0x8000},
        {"nes:3", FileKind::Ines, {}, 0x8012, 0x0C022, 0xC010, 0x8000},
        {"nes:3", FileKind::Ines, 0u, 0x8012, 0x0C012, 0xC000, 0x8000},
        {"nes:3", FileKind::Copier, {}, 0x8012, 0x0C012, 0xC000, 0x8000},
        {"nes:3,4000", FileKind::None, {}, 0x8012, 0x0C012, 0xC000, 0x8000},
        {"nes:3,4000,C000", FileKind::Ines, {}, 0xC012, 0x0C022, 0xC010, 0xC000},
        {"nes:5,2000,A000", FileKind::None, {}, 0xA010, 0xA010, 0xA000, 0xA000},
        {"nes:0x1F,$2000", FileKind::None, {}, 0x9FFF, 0x3FFFF, 0x3E000, 0x8000},
        {"nes:1,10000,0", FileKind::None, {}, 0xFFFF, 0x1FFFF, 0x10000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddressMap map;
        std::string error;
        ASSERT_TRUE(ParseAddressMap(c.name, map, error)) << error;
        const GameFile file = Make(c.file);
        MapSettings s;
        // The null file for None means the header comes only from c.header, which is why gb with
        // 0x200 reaches 0x108200.
        ASSERT_TRUE(ResolveMap(map, c.file == FileKind::None ? nullptr : &file, c.header, s, error))
            << error;
        EXPECT_EQ(s.base, c.base);
        EXPECT_EQ(s.strip, c.strip);
        // Every map in these rows resolves to little-endian pointers.
        EXPECT_TRUE(s.littleEndian);
        EXPECT_FALSE(OutsideWindow(s, c.pointer));
        EXPECT_EQ(Offset(s, c.pointer), c.offset);
    }
}

// lorom takes the upper half, 8000 to FFFF, while hirom and exhirom take all 16 bits. gb bank 0 is
// 0000 to 3FFF and any other bank 4000 to 7FFF. nes defaults to 0x4000 bytes at 8000, or takes the
// given SIZE and WINDOW, so nes:0,1,6000 is a one-byte window.
TEST(AddressMap, WindowsOfEachMap) {
    struct Case {
        const char* name;
        uint16_t low, high;
    } cases[] = {
        {"lorom:2", 0x8000, 0xFFFF},      {"hirom:2", 0x0000, 0xFFFF},
        {"exhirom:2", 0x0000, 0xFFFF},    {"gb:0", 0x0000, 0x3FFF},
        {"gb:1", 0x4000, 0x7FFF},         {"gb:42", 0x4000, 0x7FFF},
        {"nes:3", 0x8000, 0xBFFF},        {"nes:3,2000", 0x8000, 0x9FFF},
        {"nes:3,2000,E000", 0xE000, 0xFFFF}, {"nes:0,1,6000", 0x6000, 0x6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddressMap map;
        MapSettings s;
        std::string error;
        ASSERT_TRUE(ParseAddressMap(c.name, map, error)) << error;
        ASSERT_TRUE(ResolveMap(map, nullptr, {}, s, error)) << error;
        EXPECT_EQ(s.low, c.low);
        EXPECT_EQ(s.high, c.high);
        EXPECT_FALSE(OutsideWindow(s, c.low));
        EXPECT_FALSE(OutsideWindow(s, c.high));
        // The neighbour checks are skipped at 0 and at 0xFFFF, where one step further would leave
        // the range of 16-bit pointers.
        if (c.low > 0) {
            EXPECT_TRUE(OutsideWindow(s, c.low - 1));
        }
        if (c.high < 0xFFFF) {
            EXPECT_TRUE(OutsideWindow(s, c.high + 1));
        }
    }
}

// The window that holds a located pointer: its ends are located too, one
// address further is not, and the file offsets run on without a gap.
TEST(AddressMap, TheWindowThatHoldsAPointer) {
    // lorom bank 0x82 with header 0x200 keeps bank 0x82, with offset 0x10000 + 0x200. lorom:3
    // ignores bank 7 and reports bank 3 at 3 * 0x8000 = 0x18000. A gb address below 0x4000 lands
    // in bank 0 at offset 0 whatever bank is given. nes,2000,A000 bank 3 with header 0x10 starts
    // at 3 * 0x2000 + 0x10 = 0x6010.
    struct Case {
        const char* name;
        uint32_t header, bank, address;
        std::optional<BankWindow> window;
    } cases[] = {
        {"lorom", 0, 0x02, 0x9000, BankWindow{0x02, 0x8000, 0xFFFF, 0x10000}},
        {"lorom", 0x200, 0x82, 0x8000, BankWindow{0x82, 0x8000, 0xFFFF, 0x10200}},
        {"lorom:3", 0, 0x07, 0xFFFF, BankWindow{0x03, 0x8000, 0xFFFF, 0x18000}},
        {"lorom", 0, 0x02, 0x7FFF, std::nullopt},
        {"lorom", 0, 0x7E, 0x9000, std::nullopt},
        {"hirom", 0, 0xC2, 0x1000, BankWindow{0xC2, 0x0000, 0xFFFF, 0x20000}},
        {"hirom", 0, 0x02, 0x9000, BankWindow{0x02, 0x8000, 0xFFFF, 0x28000}},
        {"hirom", 0, 0x02, 0x1000, std::nullopt},
        {"exhirom", 0, 0x42, 0x1000, BankWindow{0x42, 0x0000, 0xFFFF, 0x420000}},
        {"gb", 0, 0x05, 0x4100, BankWindow{0x05, 0x4000, 0x7FFF, 0x14000}},
        {"gb", 0, 0x05, 0x1000, BankWindow{0x00, 0x0000, 0x3FFF, 0x0}},
        {"gb", 0, 0x05, 0x8000, std::nullopt},
        {"nes,2000,A000", 0x10, 0x03, 0xA010, BankWindow{0x03, 0xA000, 0xBFFF, 0x6010}},
        {"nes", 0, 0x03, 0xC000, std::nullopt},
        {"gba", 0, 0, 0x08001000, std::nullopt},
        {"genesis", 0, 0, 0x1000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bank) + " " +
                     std::to_string(c.address));
        AddressMap map;
        std::string error;
        ASSERT_TRUE(ParseAddressMap(c.name, map, error)) << error;
        // Rows that expect no window include addresses outside ROM and both the gba and genesis
        // maps.
        const std::optional<BankWindow> w = WindowOf(map, c.header, c.bank, c.address);
        ASSERT_EQ(w.has_value(), c.window.has_value());
        if (!w) continue;
        EXPECT_EQ(w->bank, c.window->bank);
        EXPECT_EQ(w->low, c.window->low);
        EXPECT_EQ(w->high, c.window->high);
        EXPECT_EQ(w->offset, c.window->offset);
        EXPECT_GE(c.address, w->low);
        EXPECT_LE(c.address, w->high);
        // LocatePointer must agree with the window at both ends and at the given address, so the
        // offsets inside a window run on without a gap.
        EXPECT_EQ(LocatePointer(map, c.header, w->bank, w->low), w->offset);
        EXPECT_EQ(LocatePointer(map, c.header, w->bank, w->high), w->offset + (w->high - w->low));
        EXPECT_EQ(LocatePointer(map, c.header, c.bank, c.address), w->offset + (c.address - w->low));
        // One step past either end must not continue the same run of offsets; the guards keep that
        // step within 16-bit addresses.
        if (w->low > 0) {
            EXPECT_NE(LocatePointer(map, c.header, w->bank, w->low - 1), w->offset - 1);
        }
        if (w->high < 0xFFFF) {
            EXPECT_NE(LocatePointer(map, c.header, w->bank, w->high + 1),
                      w->offset + (w->high - w->low) + 1);
        }
    }
}

// SNES maps detect 0x200 when the size modulo 1024 is 512, as with 0x40200, 512 and 1536, and 0
// otherwise, including 0x40201 and an empty file. nes detects 0x10 only for the exact,
// case-sensitive four iNES bytes at the start, even with nothing after them. A null file gives 0.
TEST(AddressMap, HeadersAreDetectedOnlyWhereTheyBelong) {
    auto header = [](const char* name, const std::string& bytes) {
        AddressMap map;
        std::string error;
        EXPECT_TRUE(ParseAddressMap(name, map, error)) << error;
        const GameFile file = GameFile::FromBytes(bytes);
        return DetectHeader(map, &file);
    };
    EXPECT_EQ(header("lorom:0", std::string(0x40200, '\0')), 0x200u);
    EXPECT_EQ(header("hirom:0", std::string(512, '\0')), 0x200u);
    EXPECT_EQ(header("exhirom:0", std::string(1536, '\0')), 0x200u);
    EXPECT_EQ(header("lorom:0", std::string(0x40000, '\0')), 0u);
    EXPECT_EQ(header("lorom:0", std::string(0x40201, '\0')), 0u);
    EXPECT_EQ(header("lorom:0", ""), 0u);
    EXPECT_EQ(header("nes:0", std::string("NES\x1A", 4) + std::string(0x4000, '\0')), 0x10u);
    EXPECT_EQ(header("nes:0", std::string("NES\x1A", 4)), 0x10u);
    EXPECT_EQ(header("nes:0", std::string("NES\x1B", 4) + std::string(0x4000, '\0')), 0u);
    EXPECT_EQ(header("nes:0", std::string("NES", 3)), 0u);
    EXPECT_EQ(header("nes:0", std::string("nes\x1A", 4)), 0u);
    // An NES file of copier size, an SNES file starting like an NES one.
    EXPECT_EQ(header("nes:0", std::string(0x200, '\0')), 0u);
    // lorom does not look for the iNES bytes, and gb gives 0 even for the copier-sized 0x8200
    // bytes.
    EXPECT_EQ(header("lorom:0", std::string("NES\x1A", 4) + std::string(0x3FFC, '\0')), 0u);
    EXPECT_EQ(header("gb:1", std::string(0x8200, '\0')), 0u);

    AddressMap map;
    std::string error;
    ASSERT_TRUE(ParseAddressMap("lorom:0", map, error));
    EXPECT_EQ(DetectHeader(map, nullptr), 0u);
}

// Every name in this table is refused. Where error is null, only the message's prefix is checked.
// Names are matched case-sensitively with no leading space. A BANK is 1 to 8 hex digits without a
// sign, and SNES banks stop at 0xFF. gb:40000 fails because 0x40000 * 0x4000 needs more than 32
// bits. nes,8000,C000 fails because 0xC000 + 0x8000 - 1 = 0x13FFF exceeds 0xFFFF.
TEST(AddressMap, NamesAreReadStrictly) {
    struct Case {
        const char* name;
        const char* error;
    } cases[] = {
        {"", "--map: '' is not a map; the maps are lorom, hirom, exhirom, gb, nes, gba and "
             "genesis (try --help)"},
        {"snes:2", "--map: 'snes:2' is not a map; the maps are lorom, hirom, exhirom, gb, nes, "
                   "gba and genesis (try --help)"},
        {"LoROM:2", nullptr},
        {" lorom:2", nullptr},
        {"lorom:", "--map: 'lorom:': BANK '' is not a hex number of 1 to 8 digits"},
        {"lorom:zz", "--map: 'lorom:zz': BANK 'zz' is not a hex number of 1 to 8 digits"},
        {"lorom:2 ", "--map: 'lorom:2 ': BANK '2 ' is not a hex number of 1 to 8 digits"},
        {"lorom:-1", nullptr},
        {"lorom:2,3", "--map: 'lorom:2,3': lorom is written lorom[:BANK]"},
        {"gb:2,4000", "--map: 'gb:2,4000': gb is written gb[:BANK]"},
        {"gba:8", "--map: 'gba:8': gba has no banks; write gba"},
        {"genesis,4000", "--map: 'genesis,4000': genesis is written genesis"},
        {"lorom:100", "--map: 'lorom:100': bank 0x100 is not a SNES bank (0x00 to 0xFF)"},
        {"hirom:1FF", "--map: 'hirom:1FF': bank 0x1FF is not a SNES bank (0x00 to 0xFF)"},
        {"exhirom:123456789", nullptr},
        {"gb:40000", "--map: 'gb:40000': bank 0x40000 starts beyond 32-bit file offsets"},
        {"nes:1,0", "--map: 'nes:1,0': SIZE 0x0 is not a bank size (0x1 to 0x10000)"},
        {"nes:1,10001", "--map: 'nes:1,10001': SIZE 0x10001 is not a bank size (0x1 to 0x10000)"},
        {"nes,8000,C000", "--map: 'nes,8000,C000': the window 0xC000 to 0x13FFF does not fit "
                          "in 16-bit pointers (0x0 to 0xFFFF)"},
        {"nes:1,4000,C001",
         "--map: 'nes:1,4000,C001': the window 0xC001 to 0x10000 does not fit in 16-bit "
         "pointers (0x0 to 0xFFFF)"},
        {"nes:1,,8000", "--map: 'nes:1,,8000': SIZE '' is not a hex number of 1 to 8 digits"},
        {"nes:1,4000,", "--map: 'nes:1,4000,': WINDOW '' is not a hex number of 1 to 8 digits"},
        {"nes:1,4000,8000,1",
         "--map: 'nes:1,4000,8000,1': nes is written nes[:BANK][,SIZE[,WINDOW]]"},
        {"nes:40000,10000,0",
         "--map: 'nes:40000,10000,0': bank 0x40000 of size 0x10000 starts beyond 32-bit file "
         "offsets"},
        {"lorom:2:3", "--map: 'lorom:2:3': BANK '2:3' is not a hex number of 1 to 8 digits"},
    };
    for (const Case& c : cases) {
        AddressMap map;
        std::string error;
        const bool ok = ParseAddressMap(c.name, map, error);
        EXPECT_FALSE(ok) << c.name;
        if (c.error) {
            EXPECT_EQ(error, c.error);
        } else {
            // rfind at position 0 only succeeds when error begins with the prefix.
            EXPECT_EQ(error.rfind("--map: '" + std::string(c.name) + "'", 0), 0u) << error;
        }
    }
    // The largest Game Boy bank and NES bank that still fit.
    AddressMap map;
    std::string error;
    // gb:3FFFF starts at 0x3FFFF * 0x4000 = 0xFFFFC000, and nes:FFFF,10000,0 starts at 0xFFFF0000;
    // both still fit in 32 bits.
    EXPECT_TRUE(ParseAddressMap("gb:3FFFF", map, error)) << error;
    EXPECT_TRUE(ParseAddressMap("nes:FFFF,10000,0", map, error)) << error;
    // Without a bank, each entry brings its own.
    for (const char* name : {"lorom", "hirom", "exhirom", "gb", "nes", "nes,2000,A000", "gba",
                             "genesis"}) {
        // A name without a bank leaves map.bank empty, so the bank must come with each pointer.
        EXPECT_TRUE(ParseAddressMap(name, map, error)) << name << ": " << error;
        EXPECT_FALSE(map.bank.has_value()) << name;
    }
}

// gb:3FFFF's bank starts at 0xFFFFC000. A header of 0x3FFF brings the base to exactly 0xFFFFFFFF,
// while 0x4000 would pass 32 bits, so it is refused with the --header message.
TEST(AddressMap, AHeaderThatPushesTheBaseBeyond32BitsIsRefused) {
    AddressMap map;
    MapSettings s;
    std::string error;
    ASSERT_TRUE(ParseAddressMap("gb:3FFFF", map, error));
    ASSERT_TRUE(ResolveMap(map, nullptr, 0x3FFFu, s, error)) << error;
    EXPECT_EQ(s.base, 0xFFFFFFFFu);
    EXPECT_FALSE(ResolveMap(map, nullptr, 0x4000u, s, error));
    EXPECT_EQ(error, "--header: bank offset 0xFFFFC000 plus header 0x4000 is beyond 32-bit file offsets");
}

}  // namespace
}  // namespace tc

namespace tc {
namespace {

// Where each map puts bank:pointer, as the console decodes it; worked out
// by hand from each console's memory map. -1: outside.
TEST(AddressMapFunction, EachConsoleDecodesBankAndPointer) {
    // An offset of -1 means LocatePointer gives no value. For example, lorom bank 0x7D at 0xFFFF
    // with header 0x200 gives 0x7D * 0x8000 + 0x7FFF + 0x200 = 0x3EFFFF + 0x200. A nes header of
    // 0x10 moves 3:8012 from 0xC012 to 0xC022.
    struct Case {
        const char* map;
        uint32_t header, bank, pointer;
        // int64_t lets -1 mark outside next to offsets that use all 32 bits.
        int64_t offset;
    } cases[] = {
        {"lorom", 0, 0x00, 0x8000, 0x0},
        {"lorom", 0, 0x02, 0x9234, 0x11234},
        {"lorom", 0, 0x82, 0x9234, 0x11234},     // the FastROM mirror
        {"lorom", 0x200, 0x7D, 0xFFFF, 0x3EFFFF + 0x200},
        {"lorom", 0, 0x02, 0x7FFF, -1},          // the lower half is not ROM
        {"lorom", 0, 0x7E, 0x8000, -1},          // work RAM
        {"lorom", 0, 0x7F, 0xFFFF, -1},
        {"hirom", 0, 0xC0, 0x0000, 0x0},
        {"hirom", 0, 0xC2, 0x1234, 0x21234},
        {"hirom", 0, 0x42, 0x1234, 0x21234},
        {"hirom", 0, 0x02, 0x9234, 0x29234},     // 00-3F: the upper half only
        {"hirom", 0, 0x82, 0x9234, 0x29234},
        {"hirom", 0, 0x02, 0x1234, -1},
        {"hirom", 0, 0x7E, 0x1234, -1},
        {"exhirom", 0, 0xC2, 0x1234, 0x21234},
        {"exhirom", 0, 0x42, 0x1234, 0x421234},  // 40-7D: 400000 further
        {"exhirom", 0, 0x02, 0x9234, 0x429234},  // and their 00-3F mirrors
        {"exhirom", 0, 0x82, 0x9234, 0x29234},
        {"exhirom", 0, 0x02, 0x1234, -1},
        {"gb", 0, 0x05, 0x1234, 0x1234},         // 0000-3FFF is bank 0 whatever the entry says
        {"gb", 0, 0x05, 0x4000, 0x14000},
        {"gb", 0, 0x05, 0x7FFF, 0x17FFF},
        {"gb", 0, 0x05, 0x8000, -1},
        {"nes", 0x10, 0x03, 0x8012, 0xC022},
        {"nes,2000,A000", 0, 0x03, 0xA012, 0x6012},
        {"nes,2000,A000", 0, 0x03, 0xC000, -1},
        {"nes,2000,A000", 0, 0x03, 0x9FFF, -1},
        {"gba", 0, 0, 0x08000000, 0x0},
        {"gba", 0, 0, 0x09FFFFFF, 0x1FFFFFF},
        {"gba", 0, 0, 0x0A123456, 0x123456},     // wait-state mirrors
        {"gba", 0, 0, 0x0D000010, 0x1000010},
        {"gba", 0, 0, 0x0E000000, -1},           // save memory
        {"gba", 0, 0, 0x02000000, -1},           // work RAM
        {"genesis", 0, 0, 0x00012345, 0x12345},
        {"genesis", 0, 0, 0xFF3FFFFF, 0x3FFFFF}, // the top byte is not on the bus
        {"genesis", 0, 0, 0x00400000, -1},
        {"genesis", 0, 0, 0x00FF0000, -1},       // work RAM
        {"lorom:3", 0, 0x00, 0x8000, 0x18000},   // a bank of its own wins
    };
    for (const Case& c : cases) {
        AddressMap map;
        std::string error;
        ASSERT_TRUE(ParseAddressMap(c.map, map, error)) << error;
        // For gba, bus addresses 08000000 to 0DFFFFFF keep their low 25 bits, so 0A123456 gives
        // 0x123456. Genesis drops the top byte and accepts only results below 0x400000.
        const auto offset = LocatePointer(map, c.header, c.bank, c.pointer);
        if (c.offset < 0) {
            EXPECT_FALSE(offset.has_value()) << c.map << " " << std::hex << c.bank << ":" << c.pointer;
        } else {
            ASSERT_TRUE(offset.has_value()) << c.map << " " << std::hex << c.bank << ":" << c.pointer;
            EXPECT_EQ(*offset, static_cast<uint64_t>(c.offset))
                << c.map << " " << std::hex << c.bank << ":" << c.pointer;
        }
    }
}

// A table address is BB:AAAA or 1 to 8 hex digits, and six digits are read as bank and address, so
// 029234 gives 0x11234. A map's own bank lets a bare address through but refuses another bank. gb
// 3:4100 gives 3 * 0x4000 + 0x100 = 0xC100, and gb accepts a bare 1234, which falls in bank 0. gba
// and genesis take bus addresses and refuse a bank.
TEST(AddressMapFunction, TableAddressesAsTheConsoleSeesThem) {
    struct Case {
        const char* map;
        const char* address;
        int64_t offset;        // -1: refused with error
        const char* error;
    } cases[] = {
        {"lorom", "02:9234", 0x11234, nullptr},
        {"lorom", "029234", 0x11234, nullptr},
        {"lorom:2", "9234", 0x11234, nullptr},
        {"lorom:2", "03:9234", -1, "--table-addr: '03:9234' is not in the map's bank 0x2"},
        {"lorom", "9234", -1, "--table-addr: '9234' has no bank and the map none; write BB:AAAA"},
        {"lorom", "02:1234", -1, "--table-addr: '02:1234' lies outside the map's window"},
        {"gb", "1234", 0x1234, nullptr},
        {"gb", "3:4100", 0xC100, nullptr},
        {"gba", "08000100", 0x100, nullptr},
        {"gba", "1:8000", -1, "--table-addr: '1:8000': gba has no banks; give the bus address"},
        {"genesis", "1FFF0", 0x1FFF0, nullptr},
        {"nes:2", "zz", -1, "--table-addr: 'zz' is not an address (BB:AAAA or 1 to 8 hex digits)"},
    };
    for (const Case& c : cases) {
        AddressMap map;
        std::string error;
        ASSERT_TRUE(ParseAddressMap(c.map, map, error)) << error;
        uint64_t offset = 0;
        // The header is 0 in every case here, so each offset is the map's plain offset.
        const bool ok = LocateAddress(map, 0, c.address, offset, error);
        EXPECT_EQ(ok, c.offset >= 0) << c.map << " " << c.address << ": " << error;
        if (ok) EXPECT_EQ(offset, static_cast<uint64_t>(c.offset)) << c.address;
        else EXPECT_EQ(error, c.error);
    }
}

// An empty string means the map fits the file. lorom:4 starts at 4 * 0x8000 = 0x20000, so a file
// of exactly 0x20000 bytes is too short while 0x28000 bytes is enough. For nes, a 0x10 header
// warns against 8 bytes but not against 0x4010.
TEST(AddressMapFunction, WarningsForMapsThatDoNotFitTheFile) {
    AddressMap map;
    std::string error;
    ASSERT_TRUE(ParseAddressMap("lorom:4", map, error));
    EXPECT_EQ(MapWarning(map, 0, 0x20000),
              "bank 0x4 of lorom starts at 0x20000, past the end of the game file (0x20000 bytes)");
    EXPECT_EQ(MapWarning(map, 0, 0x28000), "");
    ASSERT_TRUE(ParseAddressMap("nes", map, error));
    EXPECT_EQ(MapWarning(map, 16, 8),
              "the header of 0x10 bytes is as large as the game file (0x8 bytes) or larger");
    EXPECT_EQ(MapWarning(map, 16, 0x4010), "");
}

}  // namespace
}  // namespace tc
