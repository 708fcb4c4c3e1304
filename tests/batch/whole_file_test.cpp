// Files written whole or not at all, in-process.
#include <random>

#include "batch_test_support.h"
#include "output/whole_file.h"

namespace tc::test {
namespace {

class WholeFileTest : public BatchCommand {};

TEST_F(WholeFileTest, PiecesOfEverySizeComeOutInOrder) {
    std::mt19937 rng(3);
    std::string expected;
    WholeFile out;
    std::string error;
    ASSERT_TRUE(out.Open(Path("out.bin"), error)) << error;
    for (int k = 0; k < 200; ++k) {
        // Small pieces gather; large ones go straight out behind them.
        const size_t size = (k % 7 == 0) ? rng() % 600000 : rng() % 100;
        std::string piece(size, static_cast<char>('A' + k % 26));
        expected += piece;
        out.Write(piece);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("out.bin"))) << "nothing in place before Commit";
    ASSERT_TRUE(out.Commit(error)) << error;
    EXPECT_EQ(ReadBytes(Path("out.bin")), expected);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(WholeFileTest, AbandonedOrDestroyedLeavesTheOldFile) {
    WriteBytes(Path("out.txt"), "old");
    {
        WholeFile out;
        std::string error;
        ASSERT_TRUE(out.Open(Path("out.txt"), error));
        out.Write(std::string(1 << 20, 'x'));
    }
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

}  // namespace
}  // namespace tc::test
