// The plan of a run, from options and inputs as plain numbers: no files,
// no streams. Values worked out by hand.
#include "batch/batch_plan.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

// DescribeTable must accept the options, and its message is shown if it does not; the plan is made
// either way, from whatever reading it left. tracks is passed on to MakePlan.
Plan Planned(BatchOptions o, PlanInputs in, bool tracks = true) {
    TableReading reading;
    std::string message;
    EXPECT_TRUE(DescribeTable(o, reading, message)) << message;
    return MakePlan(o, reading, std::move(in), tracks);
}

TEST(Plan, ARoundsArithmeticWithBaseAndStrip) {
    BatchOptions o;
    o.base = DecodeHexNumber("--base", "70000");
    o.strip = DecodeHexNumber("--strip", "8000");
    PlanInputs in;
    // With base 70000 and strip 8000: 8012 - 8000 = 12, which gives 70012, and 8A40 gives 70A40.
    in.typed = {0x8012, 0x8A40, 0x7FF0};
    const Plan p = Planned(o, in);
    EXPECT_EQ(p.arithmetic, Arithmetic::Round);
    EXPECT_FALSE(p.shape.wide);
    // 7FF0 - 8000 = -10 reads back as FFF0.
    EXPECT_EQ(p.starts32, (std::vector<uint32_t>{0x70012, 0x70A40, 0x7FFF0}));
    // Three starts give two tracks; each track ends one byte before the next start, so track 1
    // ends at 7FFF0 - 1.
    ASSERT_EQ(p.tracks.size(), 2u);
    EXPECT_EQ(p.tracks[1].end, 0x7FFEF);
    EXPECT_EQ(p.settings.base, "70000");
}

TEST(Plan, AMapWithABankIsARoundsBaseAndStrip) {
    BatchOptions o;
    o.map = DecodeAddressMap("lorom:2");
    PlanInputs in;
    in.typed = {0x1280, 0xFF7F, 0x0090};  // as typed: swapped, little-endian
    in.header = 0x200;
    const Plan p = Planned(o, in);
    // lorom:2 with a 200-byte header gives the base 10000 + 200 and the strip 8000, and the typed
    // words are read byte-swapped.
    EXPECT_EQ(p.settings.base, "10200");
    EXPECT_EQ(p.settings.strip, "8000");
    EXPECT_EQ(p.settings.endianOpt, 1);
    // 1280 reads as 8012, giving 10200 + 12; FF7F reads as 7FFF, and 7FFF - 8000 wraps to FFFF,
    // giving 201FF; 0090 reads as 9000, giving 11200.
    EXPECT_EQ(p.starts32, (std::vector<uint32_t>{0x10212, 0x201FF, 0x11200}));
    // 7FFF is outside the window: flagged, its start kept as a round has it.
    EXPECT_FALSE(p.tracks[0].Has(kTrackOutside));
    EXPECT_TRUE(p.tracks[1].Has(kTrackOutside));
    EXPECT_TRUE(p.tracks[1].located);
}

TEST(Plan, EntriesWithBanksGoThroughTheMapFunction) {
    BatchOptions o;
    o.map = DecodeAddressMap("gb");
    o.entries = {DecodeEntryLayout("b8,p16le")};
    o.rom = "game.gb";
    o.tableAt = 0x100;
    o.count = 4;
    PlanInputs in;
    in.fromTable = true;
    in.fileSize = 0x10000;
    // Each entry gives index, table offset, pointer and bank. Bank 2, pointer 4000 gives 2*4000 =
    // 8000; pointer 8000 lies outside the banked window 4000-7FFF; bank 3, pointer 5000 gives
    // D000; bank 3, pointer 7000 gives F000.
    in.entries = {{0, 0x100, 0x4000, 2}, {1, 0x103, 0x8000, 2}, {2, 0x106, 0x5000, 3},
                  {3, 0x109, 0x7000, 3}};
    o.sizes = SizeRule::Table;
    const Plan p = Planned(o, in);
    EXPECT_EQ(p.arithmetic, Arithmetic::Located);
    EXPECT_TRUE(p.shape.wide);
    ASSERT_EQ(p.tracks.size(), 3u);
    // Four entries give three tracks; track 0 is open because entry 1 has no file offset.
    EXPECT_EQ(p.tracks[0].start, 0x8000);
    EXPECT_TRUE(p.tracks[0].Has(kTrackOpen)) << "the next entry has no start";
    EXPECT_FALSE(p.tracks[1].located);
    EXPECT_TRUE(p.tracks[1].Has(kTrackOutside));
    // Track 2 runs from D000 up to one byte before F000: 2000 bytes in bank 3.
    EXPECT_EQ(p.tracks[2].start, 0xD000);
    EXPECT_EQ(p.tracks[2].end, 0xEFFF);
    EXPECT_EQ(p.tracks[2].Bytes(), 0x2000u);
    EXPECT_EQ(p.tracks[2].bank, 3);
}

TEST(Plan, WidePointersWithoutAMapArePlainIntegers) {
    BatchOptions o;
    o.base = DecodeHexNumber("--base", "10");
    o.strip = DecodeHexNumber("--strip", "8000000");
    o.entries = {DecodeEntryLayout("p32le")};
    o.rom = "game.bin";
    o.tableAt = 0;
    o.count = 3;
    o.end = DecodeHexNumber("--end", "FFFFFFFF");
    PlanInputs in;
    in.fromTable = true;
    // 08000100 - 08000000 + 10 = 110 and 08000300 gives 310, while 07FFFF00 lies below the strip
    // amount.
    in.entries = {{0, 0, 0x08000100, -1}, {1, 4, 0x07FFFF00, -1}, {2, 8, 0x08000300, -1}};
    const Plan p = Planned(o, in);
    ASSERT_EQ(p.tracks.size(), 3u);
    EXPECT_EQ(p.tracks[0].start, 0x110);
    // Track 0 is open because the entry after it has no start.
    EXPECT_TRUE(p.tracks[0].Has(kTrackOpen));
    EXPECT_FALSE(p.tracks[1].located) << "below the strip amount: no file offset";
    // Up to --end without 32-bit wrap: FFFFFFFE - 310.
    EXPECT_EQ(p.tracks[2].end, 0xFFFFFFFE);
    EXPECT_EQ(p.tracks[2].size, 0xFFFFFFFEll - 0x310);
    EXPECT_FALSE(p.tracks[2].Has(kTrackBackwards));
}

}  // namespace
}  // namespace tc
