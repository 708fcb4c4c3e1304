// Files written whole or not at all, in-process.
#include <random>

#include "batch_test_support.h"
#include "output/output_guard.h"
#include "output/output_target.h"
#include "output/whole_file.h"

namespace tc::test {
namespace {

// Inherits its setup from BatchCommand; the tests count the entries of dir, so it must hold only
// what each test writes.
class WholeFileTest : public BatchCommand {};

TEST_F(WholeFileTest, PiecesOfEverySizeComeOutInOrder) {
    // A fixed seed gives the same piece sizes on every run, so a failure can be repeated.
    std::mt19937 rng(3);
    std::string expected;
    WholeFile out;
    std::string error;
    ASSERT_TRUE(out.Open(Path("out.bin"), error)) << error;
    for (int k = 0; k < 200; ++k) {
        // Small pieces gather; large ones go straight out behind them.
        const size_t size = (k % 7 == 0) ? rng() % 600000 : rng() % 100;
        // Each piece is filled with its own letter, cycling A to Z, so a piece written out of
        // order shows in the comparison.
        std::string piece(size, static_cast<char>('A' + k % 26));
        expected += piece;
        out.Write(piece);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("out.bin"))) << "nothing in place before Commit";
    ASSERT_TRUE(out.Commit(error)) << error;
    EXPECT_EQ(ReadBytes(Path("out.bin")), expected);
    // Exactly one entry after Commit means no side file was left behind next to out.bin.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(WholeFileTest, AbandonedOrDestroyedLeavesTheOldFile) {
    WriteBytes(Path("out.txt"), "old");
    {
        WholeFile out;
        std::string error;
        ASSERT_TRUE(out.Open(Path("out.txt"), error));
        // A 1 MiB write, then the object leaves scope without Commit.
        out.Write(std::string(1 << 20, 'x'));
    }
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old");
    // One entry means the half-written output did not linger beside the old file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

}  // namespace
}  // namespace tc::test

namespace tc::test {
namespace {

// The names that stand for one of the process's own descriptors, however
// spelled, and those that only look like them.
TEST(OutputNames, DescriptorsOfThisProcess) {
    // This process's own id, so the /proc/<pid>/fd/ spelling counts as one of its descriptors.
    const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
    struct Case {
        std::string path;
        int fd;
    } cases[] = {
        {"/dev/stdout", 1},         {"/dev/stderr", 2},          {"/dev/stdin", 0},
        {"/dev/fd/7", 7},           {"/proc/self/fd/12", 12},    {own + "3", 3},
        {"/dev//fd/./4", 4},        {"//dev/stdout", 1},         {"/proc/thread-self/fd/5", 5},
        {"/dev/fd/", -1},           {"/dev/fd/1x", -1},          {"/dev/fd/-1", -1},
        {"/dev/fd/99999999999", -1}, {"dev/stdout", -1},         {"/dev/stdout2", -1},
        {"/proc/1/fd/2", getpid() == 1 ? 2 : -1},                {"/dev/fd/1/x", -1},
    };
    // StreamNumber gives the descriptor number or -1; "/proc/1/fd/2" counts only if the test
    // itself runs as process 1.
    for (const Case& c : cases) EXPECT_EQ(StreamNumber(c.path), c.fd) << c.path;
}

// Only track_<n>.bin names are ever removed from an extraction folder.
TEST(OutputNames, TrackFileNames) {
    // The number may carry leading zeros or a minus sign.
    for (const char* name : {"track_0.bin", "track_007.bin", "track_-12.bin", "track_1234567.bin"})
        EXPECT_TRUE(IsTrackFileName(name)) << name;
    // Rejected: an empty number, extra suffixes, path parts, a different case, a space, a leading
    // dot, the empty name.
    for (const char* name : {"track_.bin", "track_-.bin", "track_1.bin.tmp", "../track_1.bin",
                             "track_1/../x.bin", "Track_1.bin", "track_1.BIN", "track_1a.bin",
                             "track_ 1.bin", "track_1.bin/", "manifest.json", ".track_1.bin", ""})
        EXPECT_FALSE(IsTrackFileName(name)) << name;
}

}  // namespace
}  // namespace tc::test
