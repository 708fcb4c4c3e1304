#include "rom/game_file.h"

#include <sys/stat.h>

#include <cstring>

#include "rom/extract.h"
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

}  // namespace
}  // namespace tc
