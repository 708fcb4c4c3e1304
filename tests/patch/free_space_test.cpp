/*
 * Tests the search for free space: FindFreeSpace looks inside the given windows for runs of the
 * fill byte, or only in named ranges when some are given, leaves out busy ranges, and returns the
 * first aligned spot that fits together with the largest space it found. DefaultFill and FillRuns
 * are also checked on their own.
 */
#include "patch/free_space.h"

#include "patch_test_support.h"

namespace tc {
namespace {

using test::Bytes;

// 64 KB of data with fill runs at 1000-1FFF (after data), 8000-8FFF and
// C000 to the end.
Bytes File(uint8_t fill) {
    // Noise with three fill runs; the one at 0x1000 follows data directly.
    Bytes f = test::NoiseBytes(0x10000, 40);
    std::fill(f.begin() + 0x1000, f.begin() + 0x2000, fill);
    std::fill(f.begin() + 0x8000, f.begin() + 0x9000, fill);
    std::fill(f.begin() + 0xC000, f.end(), fill);
    return f;
}

TEST(FreeSpace, FirstFitInsideTheWindowsLessWhatIsBusy) {
    const Bytes f = File(0xFF);
    const std::vector<ByteRun> all = {{0, 0x10000}};
    struct Case {
        const char* what;
        std::vector<ByteRun> windows, busy, named;
        uint64_t align, bytes;
        std::optional<uint64_t> at;
        uint64_t largest;
    } cases[] = {
        {"the first run, less the byte right after data", all, {}, {}, 1, 0x100, 0x1001, 0x3FFF},
        {"too large for the first two", all, {}, {}, 1, 0x1000, 0xC001, 0x3FFF},
        {"aligned", all, {}, {}, 0x100, 0x100, 0x1100, 0x3F00},
        {"busy bytes cut the run", all, {{0x1000, 0x800}}, {}, 1, 0x900, 0x8001, 0x3FFF},
        {"windows side by side are not crossed", {{0x8000, 0x800}, {0x8800, 0x800}}, {}, {}, 1, 0x900,
         std::nullopt, 0x800},
        {"only the windows count", {{0x8000, 0x1000}}, {}, {}, 1, 0x100, 0x8001, 0xFFF},
        {"named ranges, whatever they hold", all, {}, {{0x3000, 0x200}}, 1, 0x200, 0x3000, 0x200},
        {"named, less busy", all, {{0x3000, 0x10}}, {{0x3000, 0x200}}, 1, 0x200, std::nullopt, 0x1F0},
        {"nothing fits", all, {}, {}, 1, 0x5000, std::nullopt, 0x3FFF},
    };
    // A fill run's first byte is not offered, hence 0x1001, and the 0x4000-byte tail at 0xC000
    // counts as 0x3FFF. Aligning to 0x100 gives 0x1100 and trims the tail to 0x3F00. A busy
    // 0x1000-0x17FF leaves 0x800 there, too few for 0x900. With a named range, largest is that
    // range alone, less its busy bytes: 0x200 - 0x10 = 0x1F0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeSpaceQuery q;
        q.file = f;
        q.fill = 0xFF;
        q.windows = c.windows;
        q.busy = c.busy;
        q.named = c.named;
        q.align = c.align;
        const FreeSpot spot = FindFreeSpace(q, c.bytes);
        EXPECT_EQ(spot.at, c.at);
        EXPECT_EQ(spot.largest, c.largest);
    }
}

TEST(FreeSpace, TheFillByteAndItsDefault) {
    EXPECT_EQ(DefaultFill(File(0x00)), 0x00);
    EXPECT_EQ(DefaultFill(File(0xFF)), 0xFF);
    EXPECT_EQ(DefaultFill(test::NoiseBytes(16, 1)), 0xFF);
    // A file of zeros has no 0xFF run, so the fill passed decides: 0xFF finds nothing, while 0x00
    // finds 0x1001.
    const Bytes zeros = File(0x00);
    FreeSpaceQuery q;
    q.file = zeros;
    q.fill = 0xFF;
    q.windows = {{0, zeros.size()}};
    EXPECT_FALSE(FindFreeSpace(q, 1).at);
    q.fill = 0x00;
    EXPECT_EQ(FindFreeSpace(q, 1).at, 0x1001u);
    // The run that begins at 0x1000 comes back from 0x1800 with 0x800 bytes, and the run at 0xC000
    // is not returned.
    EXPECT_EQ(FillRuns(zeros, 0x00, 0x1800, 0x9000), (std::vector<ByteRun>{{0x1800, 0x800}, {0x8000, 0x1000}}));
}

}  // namespace
}  // namespace tc
