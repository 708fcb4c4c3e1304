#include "rom/game_file.h"

#include <sys/stat.h>

#include <cstring>

#include "rom/extract.h"
#include "rom/pointer_table.h"
#include "rom_test_support.h"

namespace tc {
namespace {

using test::ScratchTest;

class GameFileTest : public ScratchTest {};

TEST_F(GameFileTest, ReadsARegularFileWhole) {
    const std::string bytes = test::Noise(70000, 7);
    test::WriteBytes(Path("game.bin"), bytes);
    GameFile file;
    std::string error;
    ASSERT_TRUE(GameFile::Open(Path("game.bin"), file, error)) << error;
    ASSERT_EQ(file.Size(), bytes.size());
    const auto all = file.All();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(all.data()), all.size()), bytes);
    // The digest is read in blocks beside the mapping: the same bytes.
    Sha256Digest whole{}, blocks{};
    ASSERT_TRUE(Sha256(all, whole));
    file.Release(0, file.Size());
    ASSERT_TRUE(file.Sha256(blocks));
    EXPECT_EQ(HexDigest(blocks), HexDigest(whole));
    EXPECT_EQ(file.Bytes(69999, 1)[0], static_cast<uint8_t>(bytes[69999])) << "read again after Release";
}

// Someone else cuts the file short while the run has it mapped: the run
// ends with one line and exit code 1, not with a crash.
TEST_F(GameFileTest, AFileCutShortUnderTheRunEndsItWithOneLine) {
    test::WriteBytes(Path("game.bin"), test::Noise(0x10000, 3));
    GameFile file;
    std::string error;
    ASSERT_TRUE(GameFile::Open(Path("game.bin"), file, error)) << error;
    ASSERT_EQ(truncate(Path("game.bin").c_str(), 0x1000), 0);
    EXPECT_EXIT(
        {
            volatile uint8_t last = file.Bytes(0xFFFF, 1)[0];
            (void)last;
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "game.bin: the file shrank while it was read");
}

TEST_F(GameFileTest, AnEmptyFileHasNoBytes) {
    test::WriteBytes(Path("empty.bin"), "");
    GameFile file;
    std::string error;
    ASSERT_TRUE(GameFile::Open(Path("empty.bin"), file, error)) << error;
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_TRUE(file.Bytes(0, 0).empty());
    EXPECT_TRUE(file.Bytes(0, 1).empty());
    EXPECT_FALSE(file.StartsWith("NES"));
}

TEST_F(GameFileTest, RefusesWhatIsNotARegularFile) {
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {"no/such/game.sfc", "no/such/game.sfc: No such file or directory"},
        {dir, dir + ": Is a directory"},
        {"/dev/null", "/dev/null: Not a regular file"},
        // Opening a named pipe must not wait for a writer.
        {Path("pipe"), Path("pipe") + ": Not a regular file"},
        {"", "'': No such file or directory"},
    };
    for (const Case& c : cases) {
        GameFile file;
        std::string error;
        EXPECT_FALSE(GameFile::Open(c.path, file, error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
}

TEST(GameFileBytes, ARangeIsGivenOnlyWhenWhollyInside) {
    const GameFile file = GameFile::FromBytes("0123456789");
    struct Case {
        uint64_t offset, count;
        const char* bytes;  // nullptr: not inside
    } cases[] = {
        {0, 10, "0123456789"},
        {9, 1, "9"},
        {3, 4, "3456"},
        {10, 1, nullptr},
        {9, 2, nullptr},
        {11, 0, nullptr},
        {1, UINT64_MAX, nullptr},
        {UINT64_MAX, 2, nullptr},
        {UINT64_MAX - 1, 3, nullptr},
    };
    for (const auto& c : cases) {
        const auto span = file.Bytes(c.offset, c.count);
        const std::string got(reinterpret_cast<const char*>(span.data()), span.size());
        EXPECT_EQ(got, c.bytes ? c.bytes : "") << c.offset << "+" << c.count;
        EXPECT_EQ(file.Contains(c.offset, c.count), c.bytes != nullptr) << c.offset;
    }
}

// --- pointer tables -------------------------------------------------------

TEST(PointerTable, GivesTheTableBytesAsUppercaseDigitsInFileOrder) {
    for (bool header : {false, true}) {
        const test::SyntheticGame g = test::MakeLoRom(header);
        const GameFile file = GameFile::FromBytes(g.bytes);
        std::string text, error;
        ASSERT_TRUE(ReadPointerTable(file, g.table, 7, text, error)) << error;
        // Little-endian in the file, so as a hex editor shows them.
        EXPECT_EQ(text, "0081808100820081008380820084");
    }
}

TEST(PointerTable, SplitTablesGiveHighByteThenLowByte) {
    const test::SyntheticGame g = test::MakeNes(true);
    const GameFile file = GameFile::FromBytes(g.bytes);
    std::string text, error;
    ASSERT_TRUE(ReadSplitPointerTable(file, g.table, g.table + 0x10, 7, text, error)) << error;
    EXPECT_EQ(text, "8100818082008100830082808400");
    // The halves swapped give the bytes the other way round.
    ASSERT_TRUE(ReadSplitPointerTable(file, g.table + 0x10, g.table, 2, text, error)) << error;
    EXPECT_EQ(text, "00818081");
}

TEST(PointerTable, EveryByteValueBecomesTwoDigits) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const GameFile file = GameFile::FromBytes(bytes);
    std::string text, error;
    ASSERT_TRUE(ReadPointerTable(file, 0, 128, text, error)) << error;
    ASSERT_EQ(text.size(), 512u);
    for (int b = 0; b < 256; ++b) {
        char want[3];
        std::snprintf(want, sizeof want, "%02X", b);
        EXPECT_EQ(text.substr(2 * b, 2), want);
    }
}

TEST(PointerTable, ATableNotInsideTheFileNamesTheOptionAndTheSize) {
    const GameFile file = GameFile::FromBytes(std::string(0x100, '\x11'));
    struct Case {
        bool split;
        uint32_t first, second, count;
        const char* error;  // nullptr: read
    } cases[] = {
        {false, 0xFE, 0, 1, nullptr},
        {false, 0xFE, 0, 2,
         "--table-at: 4 bytes from FE run to 101, past the end of the game file "
         "(size 100 hex, 256 bytes)"},
        {false, 0x100, 0, 1,
         "--table-at: offset 100 is not inside the game file (size 100 hex, 256 bytes)"},
        {false, 0xFFFFFFFF, 0, 1000000,
         "--table-at: offset FFFFFFFF is not inside the game file (size 100 hex, 256 bytes)"},
        {false, 0, 0, 129,
         "--table-at: 258 bytes from 0 run to 101, past the end of the game file "
         "(size 100 hex, 256 bytes)"},
        {true, 0xF0, 0xF8, 8, nullptr},
        {true, 0xF9, 0x00, 8,
         "--lo-table: 8 bytes from F9 run to 100, past the end of the game file "
         "(size 100 hex, 256 bytes)"},
        {true, 0x00, 0x200, 8,
         "--hi-table: offset 200 is not inside the game file (size 100 hex, 256 bytes)"},
    };
    for (const Case& c : cases) {
        std::string text = "untouched", error;
        const bool ok = c.split ? ReadSplitPointerTable(file, c.first, c.second, c.count, text, error)
                                : ReadPointerTable(file, c.first, c.count, text, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.first << " " << c.count;
        if (c.error) {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(text, "untouched");
        } else {
            EXPECT_EQ(text.size(), c.count * 4u);
        }
    }
}

TEST(PointerTable, CountIsDecimalFromOneToAMillion) {
    struct Case {
        const char* text;
        uint32_t count;  // 0: refused
    } cases[] = {
        {"1", 1},       {"7", 7},       {"1000000", 1000000}, {"0000000000012", 12},
        {"0", 0},       {"1000001", 0}, {"99999999999999999999", 0},
        {"", 0},        {"-1", 0},      {"+5", 0},            {"0x10", 0},
        {"10 ", 0},     {" 10", 0},     {"1e3", 0},           {"A", 0},
    };
    for (const Case& c : cases) {
        uint32_t count = 4242;
        std::string error;
        const bool ok = ParseTableCount(c.text, count, error);
        EXPECT_EQ(ok, c.count != 0) << "'" << c.text << "'";
        if (ok) {
            EXPECT_EQ(count, c.count);
        } else {
            EXPECT_EQ(count, 4242u);
            EXPECT_EQ(error, "--count: '" + std::string(c.text) +
                                 "' is not a whole number from 1 to 1000000");
        }
    }
}

}  // namespace
}  // namespace tc
