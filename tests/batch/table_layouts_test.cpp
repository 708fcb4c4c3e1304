// Tables kept in the shapes real music drivers use, read from small game
// files built here: every start, end and byte count worked out by hand,
// and the tracks cut out compared byte for byte.
#include <nlohmann/json.hpp>

#include "../rom/noise_bytes.h"
#include "batch_test_support.h"

namespace tc::test {
namespace {

void Put(std::string& bytes, size_t at, std::initializer_list<int> values) {
    for (int v : values) bytes[at++] = static_cast<char>(v);
}

class TableLayouts : public BatchCommand {
protected:
    // Writes the game file and gives the command's arguments for it.
    std::vector<std::string> Game(const std::string& name, const std::string& bytes,
                                  std::vector<std::string> args) {
        WriteBytes(Path(name), bytes);
        game = bytes;
        args.insert(args.begin(), {"--rom", Path(name)});
        return args;
    }
    // The sha256sum of bytes, as the system's own tool gives it.
    std::string Sha256Sum(const std::string& bytes) {
        WriteBytes(Path("slice.bin"), bytes);
        const Result r = Exec({"/usr/bin/sha256sum", Path("slice.bin")});
        return r.out.substr(0, 64);
    }
    // Every track of the manifest that has a file holds exactly
    // game[start, end] and its digest; the entries, banks and pointers are
    // those expected, in order.
    void ExpectExtraction(const std::string& dir, const std::vector<int64_t>& banks,
                          const std::vector<uint32_t>& pointers) {
        const nlohmann::json m = nlohmann::json::parse(ReadBytes(dir + "/manifest.json"));
        const auto& tracks = m["tracks"];
        ASSERT_EQ(tracks.size(), pointers.size());
        for (size_t i = 0; i < tracks.size(); ++i) {
            const auto& t = tracks[i];
            EXPECT_EQ(t["entry"], i);
            EXPECT_EQ(t["pointer"], pointers[i]) << i;
            if (banks[i] < 0) EXPECT_TRUE(t["bank"].is_null()) << i;
            else EXPECT_EQ(t["bank"], banks[i]) << i;
            if (t["file"].is_null()) continue;
            const size_t start = t["start"], end = t["end"];
            const std::string slice = game.substr(start, end - start + 1);
            EXPECT_EQ(t["bytes"], slice.size()) << i;
            EXPECT_EQ(ReadBytes(dir + "/" + t["file"].get<std::string>()), slice) << i;
            EXPECT_EQ(t["sha256"], Sha256Sum(slice)) << i;
        }
    }

    std::string game;
};

// A 14-byte record a song (five stream pointers, two tempo words), the
// song at the record's first word; NES bank 2 at 8000, after the iNES
// header. Bank 2 starts at file offset 10 + 2 * 4000 = 8010.
TEST_F(TableLayouts, RecordsOfSeveralFieldsWithTheSongFirst) {
    std::string bytes = std::string("NES\x1A\x04", 5) + std::string(11, '\0') + Noise(0x10000, 14);
    const int songs[][2] = {{0x00, 0x84}, {0x00, 0x8A}, {0x00, 0x93}, {0x00, 0x98}};
    for (int k = 0; k < 4; ++k) {
        const size_t at = 0x8110 + 14 * k;  // the table at 8100
        Put(bytes, at, {songs[k][0], songs[k][1]});
        Put(bytes, at + 2, {0x11, 0x22, 0x33, 0x44});  // other streams and tempo
    }
    const auto args = Game("records.nes", bytes,
                           {"--table-at", "8110", "--entry", "p16le,x12", "--count", "4", "--map",
                            "nes:2"});
    const Result csv = Run(With(args, {"--format", "csv", "--extract", Path("songs")}));
    EXPECT_EQ(csv.exit, 0) << csv.err;
    // Starts: pointer - 8000 + 8010; the last record only ends the track
    // before it.
    EXPECT_EQ(csv.out,
              "track,entry,bank,pointer,start,end,size,bytes,flags\n"
              "0,0,,33792,33808,35343,1535,1536,\n"    // 8410..8A0F
              "1,1,,35328,35344,37647,2303,2304,\n"    // 8A10..930F
              "2,2,,37632,37648,38927,1279,1280,\n");  // 9310..980F
    ExpectExtraction(Path("songs"), {-1, -1, -1}, {0x8400, 0x8A00, 0x9300});

    // A fixed bank and 16-bit pointers: the report a round would write
    // from the same pointers typed.
    const Result report = Run(args);
    EXPECT_EQ(report.exit, 0) << report.err;
    EXPECT_EQ(report.out, Run({"--base", "8010", "--strip", "8000", "--endian-opt", "1",
                               "--pointers", "0084 008A 0093 0098"})
                              .out);
}

// Game Boy: a bank byte, then a little-endian pointer; the list ends with
// an entry of zeros. Bank n is file offset n * 4000 for pointers 4000-7FFF.
TEST_F(TableLayouts, BankThenPointerEndedByZeros) {
    std::string bytes = Noise(0x10000, 3);
    const int entries[][3] = {{2, 0x00, 0x40}, {2, 0x00, 0x48}, {3, 0x00, 0x41}, {3, 0x00, 0x50}};
    for (int k = 0; k < 4; ++k) Put(bytes, 0x4100 + 3 * k, {entries[k][0], entries[k][1], entries[k][2]});
    Put(bytes, 0x410C, {0, 0, 0});
    const auto args = Game("player.gb", bytes,
                           {"--table-addr", "01:4100", "--entry", "b8,p16le", "--until", "0",
                            "--map", "gb", "--end", "D800"});
    const Result r = Run(With(args, {"--format", "csv", "--extract", Path("songs")}));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out,
              "track,entry,bank,pointer,start,end,size,bytes,flags\n"
              "0,0,2,16384,32768,34815,2047,2048,\n"     // 02:4000 = 8000..87FF
              "1,1,2,18432,34816,49407,14591,14592,\n"   // 02:4800 = 8800..C0FF
              "2,2,3,16640,49408,53247,3839,3840,\n"     // 03:4100 = C100..CFFF
              "3,3,3,20480,53248,55295,2047,2048,\n");   // 03:5000 = D000..D7FF (--end)
    ExpectExtraction(Path("songs"), {2, 2, 3, 3}, {0x4000, 0x4800, 0x4100, 0x5000});
}

// A pointer, then a bank counted from the sound data's own bank (10).
TEST_F(TableLayouts, PointerThenBankCountedFromTheSoundBank) {
    std::string bytes = Noise(0x48000, 4);
    Put(bytes, 0x200, {0x00, 0x42, 0x00, 0x00, 0x40, 0x01, 0x00, 0x60, 0x01});
    const auto args = Game("sound.gb", bytes,
                           {"--table-at", "200", "--entry", "p16le,b8", "--count", "3", "--map",
                            "gb", "--bank-add", "0x10", "--sizes", "sorted", "--end", "47000"});
    const Result r = Run(With(args, {"--format", "csv", "--extract", Path("songs")}));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out,
              "track,entry,bank,pointer,start,end,size,bytes,flags\n"
              "0,0,16,16896,262656,278527,15871,15872,\n"    // 10:4200 = 40200..43FFF
              "1,1,17,16384,278528,286719,8191,8192,\n"      // 11:4000 = 44000..45FFF
              "2,2,17,24576,286720,290815,4095,4096,\n");    // 11:6000 = 46000..46FFF
    ExpectExtraction(Path("songs"), {16, 17, 17}, {0x4200, 0x4000, 0x6000});
}

// SNES long pointers (low, high, bank) into several LoROM banks, after a
// copier header of 200; one points into work RAM (7E), which no file
// holds. Bank b's 8000 is file offset (b AND 7F) * 8000 + 200.
TEST_F(TableLayouts, SnesLongPointersInSeveralBanks) {
    std::string bytes = std::string(0x200, '\0') + Noise(0x20000, 5);
    Put(bytes, 0x8200, {0x00, 0x80, 0x82, 0x00, 0x90, 0x03, 0x34, 0x12, 0x7E, 0x00, 0xA0, 0x83});
    const auto args = Game("long.sfc", bytes,
                           {"--table-addr", "018000", "--entry", "p24le", "--count", "4", "--map",
                            "lorom", "--end", "1C200"});
    const Result r = Run(With(args, {"--format", "csv", "--extract", Path("songs")}));
    EXPECT_EQ(r.exit, 1) << "the track before the one outside has no end";
    EXPECT_EQ(r.out,
              "track,entry,bank,pointer,start,end,size,bytes,flags\n"
              "0,0,130,8552448,66048,102911,36863,36864,\n"  // 82:8000 = 10200..191FF
              "1,1,3,233472,102912,,,,open\n"                  // 03:9000 = 19200, next has none
              "2,2,126,8262196,,,,,outside\n"                  // 7E:1234
              "3,3,131,8626176,107008,115199,8191,8192,\n");   // 83:A000 = 1A200..1C1FF
    EXPECT_NE(r.err.find("track 1: open"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("track 2: its pointer 0x7E1234 in bank 0x7E lies outside the map"),
              std::string::npos)
        << r.err;
    ExpectExtraction(Path("songs"), {0x82, 3, 0x7E, 0x83}, {0x828000, 0x039000, 0x7E1234, 0x83A000});
}

// Game Boy Advance: 32-bit little-endian pointers into the cartridge at
// 08000000 (and its mirror at 0A000000); one into work RAM.
TEST_F(TableLayouts, GbaPointersIntoTheCartridge) {
    std::string bytes = Noise(0x8000, 6);
    Put(bytes, 0x100, {0x00, 0x10, 0x00, 0x08, 0x00, 0x24, 0x00, 0x08, 0x00, 0x30, 0x00, 0x0A,
                       0x00, 0x00, 0x00, 0x02});
    const auto args = Game("game.gba", bytes,
                           {"--table-addr", "08000100", "--entry", "p32le", "--count", "4",
                            "--map", "gba", "--sizes", "sorted"});
    const Result r = Run(With(args, {"--format", "csv", "--numbers", "hex"}));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out,
              "track,entry,bank,pointer,start,end,size,bytes,flags\n"
              "0,0,,8001000,1000,23FF,13FF,1400,\n"
              "1,1,,8002400,2400,2FFF,BFF,C00,\n"
              "2,2,,A003000,3000,,,,open\n"
              "3,3,,2000000,,,,,outside\n");
}

// Mega Drive: 32-bit big-endian pointers, ROM at 000000; the top byte is
// not part of the address, 400000 and above is not ROM.
TEST_F(TableLayouts, GenesisBigEndianPointers) {
    std::string bytes = Noise(0x20000, 7);
    Put(bytes, 0x1000, {0x00, 0x01, 0x20, 0x00, 0xFF, 0x01, 0x30, 0x00, 0x00, 0x40, 0x00, 0x00,
                        0x00, 0x01, 0x38, 0x00});
    const auto args = Game("game.md", bytes,
                           {"--table-at", "1000", "--table-end", "1010", "--entry", "p32be",
                            "--map", "genesis"});
    const Result r = Run(With(args, {"--format", "json", "--extract", Path("songs")}));
    EXPECT_EQ(r.exit, 1) << r.err;
    const auto t = nlohmann::json::parse(r.out)["tracks"];
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0]["start"], 0x12000);
    EXPECT_EQ(t[0]["end"], 0x12FFF);
    EXPECT_EQ(t[0]["bytes"], 0x1000);
    EXPECT_EQ(t[1]["pointer"], 0xFF013000u);
    EXPECT_EQ(t[1]["start"], 0x13000);
    EXPECT_TRUE(t[1]["end"].is_null());
    EXPECT_EQ(t[1]["flags"], nlohmann::json::array({"open"}));
    EXPECT_TRUE(t[2]["start"].is_null());
    EXPECT_TRUE(t[2]["bank"].is_null());
    EXPECT_EQ(t[2]["flags"], nlohmann::json::array({"outside"}));
    ExpectExtraction(Path("songs"), {-1, -1, -1}, {0x12000, 0xFF013000u, 0x400000});
}

// Split tables gain a bank table: the bank of each entry beside its low
// and high bytes. HiROM: banks C0-FF whole, 00-3F only at 8000-FFFF.
TEST_F(TableLayouts, SplitTableWithABankTable) {
    std::string bytes = Noise(0x40000, 8);
    Put(bytes, 0x100, {0x00, 0x00, 0x34});  // low bytes
    Put(bytes, 0x110, {0x10, 0x90, 0x12});  // high bytes
    Put(bytes, 0x120, {0xC1, 0x02, 0x02});  // banks: C1:1000, 02:9000, 02:1234 (not ROM)
    const auto args = Game("split.sfc", bytes,
                           {"--lo-table", "100", "--hi-table", "110", "--bank-table", "120",
                            "--count", "3", "--map", "hirom", "--sizes", "sorted"});
    const Result r = Run(With(args, {"--format", "csv"}));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out,
              "track,entry,bank,pointer,start,end,size,bytes,flags\n"
              "0,0,193,4096,69632,167935,98303,98304,\n"  // C1:1000 = 11000..28FFF
              "1,1,2,36864,167936,,,,open\n"              // 02:9000 = 29000
              "2,2,2,4660,,,,,outside\n");
}

TEST_F(TableLayouts, TableLengthsThatDoNotFitAreRefused) {
    std::string bytes = Noise(0x1000, 9);
    Put(bytes, 0x10, {1, 0, 0x40, 1, 0, 0x50});
    WriteBytes(Path("g.gb"), bytes);
    const std::vector<std::string> base = {"--rom", Path("g.gb"), "--table-at", "10", "--entry",
                                           "b8,p16le", "--map", "gb", "--format", "csv"};
    struct Case {
        std::vector<std::string> more;
        std::string message;
    } cases[] = {
        {{"--table-end", "17"},
         "--table-end: 7 bytes from 0x10 to 0x17 are not a whole number of 3-byte entries"},
        {{"--table-end", "10"}, "--table-end: 0x10 is not after the table's start 0x10"},
        {{"--until", "ABCD"},
         "--until: no entry with the pointer 0xABCD from 0x10 to 0xFFF, the end of the game file "
         "(size 0x1000, 4096 bytes)"},
        {{"--until", "4000"}, "--until: the table's first entry, at 0x10, already has the pointer "
                              "0x4000: the table is empty"},
        {{"--count", "2", "--until", "0"}, "--count and --until each give the table's length; give one"},
        {{}, "--table-at needs the table's length: --count N, --until HEX or --table-end OFFSET"},
    };
    for (const Case& c : cases) {
        const Result r = Run(With(base, c.more));
        EXPECT_EQ(r.exit, 2) << c.message;
        EXPECT_EQ(r.err, "tallocalc-report: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    // Hex counts are counts too.
    const Result hex = Run(With(base, {"--count", "0x2"}));
    EXPECT_EQ(hex.exit, 0) << hex.err;
    EXPECT_EQ(std::count(hex.out.begin(), hex.out.end(), '\n'), 2);
}

TEST_F(TableLayouts, LayoutsThatMakeNoSenseAreRefused) {
    WriteBytes(Path("g.bin"), Noise(0x400, 10));
    const std::vector<std::string> base = {"--rom", Path("g.bin"), "--table-at", "0", "--count",
                                           "2"};
    struct Case {
        std::vector<std::string> more;
        std::string message;
    } cases[] = {
        {{"--entry", "p16le,p16be", "--map", "gb:1"},
         "--entry: 'p16le,p16be' has two pointer fields; an entry has one"},
        {{"--entry", "p16le,x0", "--map", "gb:1"},
         "--entry: 'x0' in 'p16le,x0' is not a step over 1 to 255 bytes (x1 to x255, in decimal)"},
        {{"--entry", "x256,p16le", "--map", "gb:1"},
         "--entry: 'x256' in 'x256,p16le' is not a step over 1 to 255 bytes (x1 to x255, in "
         "decimal)"},
        {{"--entry", "p20le", "--map", "gb:1"},
         "--entry: 'p20le' in 'p20le' is not a field (p16le, p16be, p24le, p24be, p32le, p32be, "
         "b8 or xN)"},
        {{"--entry", "b8,x2", "--map", "gb:1"},
         "--entry: 'b8,x2' has no pointer field (p16le, p16be, p24le, p24be, p32le or p32be)"},
        {{"--entry", "b8,p16le", "--map", "gb:1"},
         "--entry 'b8,p16le' gives each entry a bank and --map 'gb:1' has one; leave the bank out "
         "of --map"},
        {{"--entry", "p24le", "--map", "lorom:2"},
         "--entry 'p24le': a wide pointer carries its bank and --map 'lorom:2' has one; leave the "
         "bank out of --map"},
        {{"--entry", "p16le", "--map", "gb"},
         "--map 'gb' has no bank and the entries bring none: give gb:BANK, a b8 field in --entry, "
         "a 24-bit pointer or --bank-table"},
        {{"--entry", "b8,p16le", "--base", "0", "--strip", "0"},
         "--entry 'b8,p16le' gives each entry a bank, which needs --map without :BANK"},
        {{"--entry", "p16le", "--endian-opt", "1", "--map", "gb:1"},
         "--endian-opt: --entry 'p16le' says the pointer's byte order; leave it out"},
        {{"--entry", "p32le", "--map", "gba"},
         "--format report shows 16-bit pointers without banks, as a round does; for this table "
         "give --format csv, tsv or json"},
    };
    for (const Case& c : cases) {
        const bool report = &c == &cases[std::size(cases) - 1];
        const Result r = Run(With(With(base, c.more), report ? std::vector<std::string>{}
                                                             : std::vector<std::string>{"--format", "csv"}));
        EXPECT_EQ(r.exit, 2) << c.message;
        EXPECT_EQ(r.err, "tallocalc-report: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace tc::test
