// The batch command with a game file: tables read from it, address maps,
// tracks cut out and the bank drawn, as a user runs them.
#include <nlohmann/json.hpp>

#include "../rom/noise_bytes.h"
#include "batch_test_support.h"

namespace tc::test {
namespace {

void PutLittle(std::string& bytes, size_t at, uint16_t v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
}

std::string HexOf(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// A LoROM game of four 32 KB banks; bank 02 (file 10000..17FFF) holds at
// 10100 a table of six little-endian pointers: songs at 8200, 8400, 8200
// again, 8900, then 8600 (out of order) and 9000.
class GameFileCommand : public BatchCommand {
protected:
    void SetUp() override {
        BatchCommand::SetUp();
        rom = Noise(0x20000, 99);
        const uint16_t table[] = {0x8200, 0x8400, 0x8200, 0x8900, 0x8600, 0x9000};
        for (size_t k = 0; k < std::size(table); ++k) PutLittle(rom, 0x10100 + 2 * k, table[k]);
        WriteBytes(Path("game.sfc"), rom);
    }
    std::vector<std::string> Table() const {
        return {"--rom", Path("game.sfc"), "--table-at", "10100", "--count", "6"};
    }
    std::string rom;
};

TEST_F(GameFileCommand, TableFromTheFileIsItsBytesTyped) {
    const std::string typed = HexOf(rom.substr(0x10100, 12));
    for (const char* endian : {"0", "1"}) {
        const std::vector<std::string> answers = {"--base", "8000", "--strip", "8000",
                                                  "--endian-opt", endian};
        const Result fromFile = Run(With(Table(), answers));
        const Result byHand = Run(With(answers, {"--pointers", typed}));
        EXPECT_EQ(fromFile.exit, 0) << fromFile.err;
        EXPECT_EQ(fromFile.out, byHand.out) << endian;
    }
    // --as-typed takes the same digits.
    const Result typedRound = Run(With(Table(), {"--base", "8000", "--strip", "8000", "--as-typed"}));
    EXPECT_EQ(typedRound.out, Run({"--base", "8000", "--strip", "8000", "--pointers", typed}).out);
}

TEST_F(GameFileCommand, SplitTableIsReadBigEndian) {
    // Low bytes at 100, high bytes at 200: pointers 8012, 8A40, 9F00.
    std::string game = Noise(0x400, 5);
    const uint16_t pointers[] = {0x8012, 0x8A40, 0x9F00};
    for (size_t k = 0; k < 3; ++k) {
        game[0x100 + k] = static_cast<char>(pointers[k] & 0xFF);
        game[0x200 + k] = static_cast<char>(pointers[k] >> 8);
    }
    WriteBytes(Path("split.nes"), game);
    const Result r = Run({"--rom", Path("split.nes"), "--lo-table", "0x100", "--hi-table", "$200",
                          "--count", "3", "--base", "70000", "--strip", "8000"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, Golden("worked_example.txt"));
}

TEST_F(GameFileCommand, ASplitTableUnderAMapKeepsItsPointers) {
    // A split table holds each pointer's high and low byte apart: there is
    // no byte order to swap, whatever the map. NES bank 3 at 8000 is file
    // offset 10 + 3 * 4000 = C010.
    std::string game = std::string("NES\x1A", 4) + std::string(12, '\0') + Noise(0x10000, 5);
    const uint16_t pointers[] = {0x8012, 0x8A40, 0x9F00};
    for (size_t k = 0; k < 3; ++k) {
        game[0xC110 + k] = static_cast<char>(pointers[k] & 0xFF);
        game[0xC120 + k] = static_cast<char>(pointers[k] >> 8);
    }
    WriteBytes(Path("split.nes"), game);
    const std::vector<std::string> split = {"--rom", Path("split.nes"), "--lo-table", "C110",
                                            "--hi-table", "C120", "--count", "3", "--map", "nes:3"};
    const Result r = Run(With(split, {"--format", "csv"}));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out,
              "track,entry,bank,pointer,start,end,size,bytes,flags\n"
              "0,0,,32786,49186,51791,2605,2606,\n"    // C022..CA4F
              "1,1,,35392,51792,57103,5311,5312,\n");  // CA50..DF0F
    const Result report = Run(split);
    EXPECT_NE(report.out.find("\r\n Endian opt =  0\r\n"), std::string::npos) << report.out;
}

TEST_F(GameFileCommand, UntilComparesPointersInTheOrderTheyAreRead) {
    // The LoROM table reads little-endian under the map: 8200 8400 8200
    // 8900 8600 9000, so --until 8900 ends it after three.
    const Result r = Run({"--rom", Path("game.sfc"), "--table-at", "10100", "--until", "8900",
                          "--map", "lorom:2", "--format", "csv", "--sizes", "sorted"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out,
              "track,entry,bank,pointer,start,end,size,bytes,flags\n"
              "0,0,,33280,66048,66559,511,512,\n"
              "1,1,,33792,66560,,,,open\n"
              "2,2,,33280,66048,66559,511,512,duplicate\n");
}

TEST_F(GameFileCommand, MapsGiveTheOffsetsWorkedOutByHand) {
    struct Case {
        const char* map;
        const char* pointer;
        uint32_t start;
        size_t fileSize;
        bool ines;
    } cases[] = {
        {"lorom:02", "8012", 0x10012, 0x20000, false},
        {"lorom:82", "8012", 0x10012, 0x20000, false},          // the bank's mirror
        {"lorom:02", "8012", 0x10212, 0x20200, false},          // copier header
        {"hirom:C2", "5CFB", 0x25CFB, 0x40000, false},
        {"exhirom:02", "5CFB", 0x425CFB, 0x40000, false},
        {"exhirom:C2", "5CFB", 0x25CFB, 0x40000, false},
        {"gb:42", "5DCA", 0x109DCA, 0x40000, false},
        {"gb:0", "1234", 0x1234, 0x40000, false},
        {"nes:3", "8012", 0x0C012, 0x20000, false},
        {"nes:3", "8012", 0x0C022, 0x20010, true},              // iNES header
        {"nes:3,2000,A000", "A012", 0x6012, 0x20000, false},
    };
    for (const Case& c : cases) {
        std::string game(c.fileSize, '\0');
        if (c.ines) game.replace(0, 4, "NES\x1A");
        WriteBytes(Path("g.bin"), game);
        const Result r = Run({"--rom", Path("g.bin"), "--map", c.map, "--endian-opt", "0",
                              "--pointers", c.pointer, "--format", "json", "--sizes", "sorted"});
        ASSERT_EQ(r.exit, 0) << c.map << ": " << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["tracks"][0]["start"], c.start) << c.map << " " << c.pointer;
    }
}

TEST_F(GameFileCommand, MapSettingsInTheReportAndTheHeaderOverride) {
    WriteBytes(Path("headed.sfc"), std::string(0x20200, '\0'));
    Result r = Run({"--rom", Path("headed.sfc"), "--map", "lorom:2", "--pointers", "1280"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("\r\n Base offset$ = 10200\r\n Strip amt$ = 8000\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("\r\n Endian opt =  1\r\n"), std::string::npos) << "little-endian map";

    r = Run({"--rom", Path("headed.sfc"), "--map", "lorom:2", "--header", "0", "--pointers", "8012",
             "--endian-opt", "0"});
    EXPECT_NE(r.out.find("\r\n Base offset$ = 10000\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("\r\n Endian opt =  0\r\n"), std::string::npos);

    // Without a file: no header unless given.
    r = Run({"--map", "nes:1F", "--header", "10", "--pointers", "1280"});
    EXPECT_NE(r.out.find("\r\n Base offset$ = 7C010\r\n"), std::string::npos) << r.out << r.err;
}

TEST_F(GameFileCommand, PointersOutsideTheWindowAreFlagged) {
    const Result r = Run({"--map", "lorom:2", "--pointers", "0080 1280 FF7F", "--format", "csv"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // 8000 is inside; 8012 too; 7FFF is outside and wraps as the report does.
    EXPECT_EQ(r.out,
              "track,start,end,size,flags\n"
              "0,65536,65553,17,\n"
              "1,65554,131070,65516,\n");
    const Result outside = Run({"--map", "lorom:2", "--pointers", "FF7F 1280 2080", "--format", "csv"});
    EXPECT_NE(outside.out.find("0,131071,65553,-65518,backwards;outside\n"), std::string::npos)
        << outside.out;
}

TEST_F(GameFileCommand, ExtractedFilesAreTheSlicesWithTheirDigests) {
    const Result r = Run(With(Table(), {"--map", "lorom:2", "--end", "19800", "--extract",
                                        Path("songs"), "-o", Path("songs.txt")}));
    // Tracks 1 and 3 run backwards: no files, said on stderr, exit 1; the
    // others and the report are written all the same.
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("track 1: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("track 3: "), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(Path("songs.txt")));

    const nlohmann::json manifest = nlohmann::json::parse(ReadBytes(Path("songs/manifest.json")));
    const auto& tracks = manifest["tracks"];
    ASSERT_EQ(tracks.size(), 6u);
    // Starts 10200, 10400, 10200, 10900, 10600, 11000; ends one before the
    // next pointer's start, the last one before --end.
    const struct {
        uint32_t start, end;
        const char* file;
    } expected[] = {{0x10200, 0x103FF, "track_0.bin"}, {0x10400, 0x101FF, nullptr},
                    {0x10200, 0x108FF, nullptr},       {0x10900, 0x105FF, nullptr},
                    {0x10600, 0x10FFF, "track_4.bin"}, {0x11000, 0x197FF, "track_5.bin"}};
    for (size_t i = 0; i < 6; ++i) {
        const auto& t = tracks[i];
        EXPECT_EQ(t["track"], i);
        EXPECT_EQ(t["start"], expected[i].start);
        if (!expected[i].file) continue;
        const std::string slice = rom.substr(expected[i].start, expected[i].end - expected[i].start + 1);
        EXPECT_EQ(t["file"], expected[i].file);
        EXPECT_EQ(t["bytes"], slice.size());
        EXPECT_EQ(ReadBytes(Path("songs/") + expected[i].file), slice) << i;
        // The digest as the system's own tool gives it.
        const Result sum = Exec({"/usr/bin/sha256sum", Path("songs/") + expected[i].file});
        EXPECT_EQ(t["sha256"], sum.out.substr(0, 64)) << i;
    }
    EXPECT_EQ(tracks[2]["duplicate_of"], 0);
    EXPECT_FALSE(std::filesystem::exists(Path("songs/track_2.bin")));
    EXPECT_FALSE(std::filesystem::exists(Path("songs/track_1.bin")));
}

TEST_F(GameFileCommand, ReportExtractionAndPictureInOneCommand) {
    const Result r = Run(With(Table(), {"--map", "lorom:2", "--sizes", "sorted", "--end", "11800",
                                        "--format", "json", "--extract", Path("out/songs"),
                                        "--plot", Path("bank.svg")}));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["tracks"].size(), 6u);
    EXPECT_TRUE(std::filesystem::exists(Path("out/songs/manifest.json")));
    const Result lint = Exec({"/usr/bin/xmllint", "--noout", Path("bank.svg")});
    EXPECT_EQ(lint.exit, 0) << lint.err;
}

// A LoROM game cut short: bank 1's window is file 8000 to FFFF, the file
// ends at C000. Its table at 8000 has the songs 8100 8800 9000 B000 and
// then D000, past the end. What cannot be cut out is said on standard
// error, a line a track, the exit code is 1, and the picture marks the
// track's box, over the window, with the end of the file and the table
// where they lie.
TEST_F(GameFileCommand, TracksThatCannotBeCutOutInThePictureAndOnStandardError) {
    std::string game = Noise(0xC000, 7);
    const uint16_t table[] = {0x8100, 0x8800, 0x9000, 0xB000, 0xD000};
    for (size_t k = 0; k < std::size(table); ++k) PutLittle(game, 0x8000 + 2 * k, table[k]);
    WriteBytes(Path("short.sfc"), game);
    const std::string pastEnd =
        "tallocalc-report: track 3: runs past the end of the game file (end 0xCFFF, file size "
        "0xC000), no file written\n";
    struct Case {
        const char* name;
        const char* count;
        std::vector<std::string> more;
        const char* track;                // "track N:", the box's tooltip
        std::vector<std::string> classes;  // the box has these among its classes
        std::string err;
    } cases[] = {
        {"past the end", "4", {"--end", "D000"}, "track 3:", {"track", "stray", "past-end"}, pastEnd},
        {"open", "4", {}, "track 3:", {"track", "dashed", "open"},
         "tallocalc-report: track 3: open (no end after start 0xB000), no file written\n"},
        {"open and past the end", "5", {}, "track 4:", {"track", "stray", "open", "past-end"},
         pastEnd + "tallocalc-report: track 4: open (no end after start 0xD000), no file written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Path("songs"));
        const std::string svg = Path("bank.svg");
        const Result r = Run(With({"--rom", Path("short.sfc"), "--table-at", "8000", "--count",
                                   c.count, "--map", "lorom:1", "--sizes", "sorted", "--format",
                                   "csv", "-o", Path("songs.csv"), "--extract", Path("songs"),
                                   "--plot", svg},
                                  c.more));
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, c.err);
        ASSERT_EQ(Exec({"/usr/bin/xmllint", "--noout", svg}).exit, 0);
        auto xpath = [&](const std::string& expression) {
            const Result q = Exec({"/usr/bin/xmllint", "--xpath", expression, svg});
            EXPECT_EQ(q.exit, 0) << expression << ": " << q.err;
            return q.out;
        };
        std::string classes =
            " " + xpath("string(//*[local-name()='rect'][starts-with(*[local-name()='title'], '" +
                        std::string(c.track) + "')]/@class)");
        std::replace(classes.begin(), classes.end(), '\n', ' ');
        for (const std::string& cls : c.classes)
            EXPECT_NE(classes.find(" " + cls + " "), std::string::npos) << cls << " in" << classes;
        // The axis is the window, its ticks named by the console too; the
        // end of the file and the table lie on it where they are.
        auto tickX = [&](const char* offset) {
            return xpath(std::string("string(//*[@class='tick'][. = '") + offset + "']/@x)");
        };
        ASSERT_NE(tickX("C000"), "\n");
        ASSERT_NE(tickX("8000"), "\n");
        EXPECT_EQ(xpath("string(//*[@class='addr'][@x = //*[@class='tick'][. = 'C000']/@x])"),
                  "01:C000\n");
        EXPECT_EQ(xpath("string(//*[local-name()='line'][@class='eof']"
                        "[not(ancestor::*[@id='legend'])]/@x1)"),
                  tickX("C000"));
        EXPECT_EQ(xpath("string(//*[@id='table']/*[@class='table']/@x)"), tickX("8000"));
    }
}

TEST_F(GameFileCommand, FilesThatCannotBeReadOrWritten) {
    Result r = Run({"--rom", Path("nosuch.sfc"), "--table-at", "0", "--count", "1", "--base", "0",
                    "--strip", "0"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "tallocalc-report: " + Path("nosuch.sfc") + ": No such file or directory\n");
    EXPECT_EQ(r.out, "");

    WriteBytes(Path("blocker"), "a file where the folder should be");
    WriteBytes(Path("out.txt"), "earlier");
    r = Run(With(Table(), {"--map", "lorom:2", "--extract", Path("blocker/songs"), "-o",
                           Path("out.txt")}));
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err.rfind("tallocalc-report: " + Path("blocker"), 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadBytes(Path("out.txt")), "earlier") << "a failed run leaves the report alone";
}

TEST_F(GameFileCommand, MapsThatDoNotFitTheFileAreWarnedAbout) {
    WriteBytes(Path("tiny.nes"), std::string("NES\x1A", 4));
    struct Case {
        std::vector<std::string> args;
        std::string warning;
    } cases[] = {
        {{"--rom", Path("tiny.nes"), "--map", "nes:0"},
         "the header of 0x10 bytes is as large as the game file (0x4 bytes) or larger"},
        {{"--rom", Path("game.sfc"), "--map", "lorom:4"},
         "bank 0x4 of lorom starts at 0x20000, past the end of the game file (0x20000 bytes)"},
        {{"--rom", Path("game.sfc"), "--map", "lorom:2", "--header", "20000"},
         "the header of 0x20000 bytes is as large as the game file (0x20000 bytes) or larger"},
    };
    for (const Case& c : cases) {
        const Result r = Run(With(c.args, {"--pointers", "0080 0090", "--format", "csv"}));
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "tallocalc-report: warning: " + c.warning + "\n");
        EXPECT_NE(r.out.find("past-end"), std::string::npos) << r.out;
    }
    // A bank that fits says nothing.
    EXPECT_EQ(Run({"--rom", Path("game.sfc"), "--map", "lorom:3", "--pointers", "0080"}).err, "");
}

TEST_F(GameFileCommand, AnEndAtTheTopOfTheAddressSpaceDoesNotWrap) {
    const Result r = Run({"--base", "70000", "--strip", "8000", "--pointers", "80128A409F00",
                          "--end", "FFFFFFFF", "--format", "csv"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // 71F00 to FFFFFFFE: FFFFFFFE - 71F00 = FFF8E0FE bytes less one.
    EXPECT_EQ(r.out,
              "track,start,end,size,flags\n"
              "0,458770,461375,2605,\n"
              "1,461376,466687,5311,\n"
              "2,466688,4294967294,4294500606,\n");
    // The report's last row says the same, whatever the negative-size answer.
    const Result report = Run({"--base", "70000", "--strip", "8000", "--pointers", "80128A409F00",
                               "--end", "FFFFFFFF", "--negfix", "1"});
    EXPECT_NE(report.out.find("71F00         FFFFFFFE       2            FFF8E0FE\r\nEOF\r\n"),
              std::string::npos)
        << report.out;
    EXPECT_EQ(report.err, "");
}

// A bank whose offsets pass 32 bits: every number is the 64-bit file
// offset, the one the warning shows, and nothing is cut out of the place a
// wrapped number would name (0x1_0000_000F is not 0xF).
TEST_F(GameFileCommand, OffsetsPastThirtyTwoBitsDoNotWrap) {
    std::string bytes = Noise(0x40000, 5);
    const uint16_t table[] = {0x8000, 0xBFFF, 0xC000, 0x8010};  // C000 is outside the window
    for (size_t k = 0; k < std::size(table); ++k) PutLittle(bytes, 0x100 + 2 * k, table[k]);
    WriteBytes(Path("big.nes"), bytes);
    const std::vector<std::string> args = {"--rom", Path("big.nes"), "--table-at", "100", "--count",
                                           "4", "--map", "nes:3FFFF", "--header", "10"};
    const std::string warning = "tallocalc-report: warning: bank 0x3FFFF of nes starts at "
                                "0xFFFFC010, past the end of the game file (0x40000 bytes)\n";
    const Result r = Run(With(args, {"--format", "csv", "--extract", Path("cut")}));
    EXPECT_EQ(r.exit, 1);
    // FFFFC010, FFFFC010 + 3FFF, and C000 by the round's rule, unwrapped.
    EXPECT_EQ(r.out,
              "track,entry,bank,pointer,start,end,size,bytes,flags\n"
              "0,0,,32768,4294950928,4294967310,16382,16383,past-end\n"
              "1,1,,49151,4294967311,4294967311,0,1,past-end\n"
              "2,2,,49152,4294967312,4294950943,-16369,,backwards;outside;past-end\n");
    EXPECT_EQ(r.err, warning +
                         "tallocalc-report: track 0: runs past the end of the game file (end "
                         "0x10000000E, file size 0x40000), no file written\n"
                         "tallocalc-report: track 1: runs past the end of the game file (end "
                         "0x10000000F, file size 0x40000), no file written\n"
                         "tallocalc-report: track 2: its pointer 0xC000 lies outside the map, no "
                         "file written\n");
    EXPECT_FALSE(std::filesystem::exists(Path("cut/track_1.bin")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("cut")),
                            std::filesystem::directory_iterator()),
              1) << "the manifest alone";

    // The report cannot show such an offset: refused, nothing written.
    const Result report = Run(With(args, {"-o", Path("report.txt")}));
    EXPECT_EQ(report.exit, 2);
    EXPECT_EQ(report.err, warning +
                              "tallocalc-report: --format report: entry 0 lies at file offset "
                              "0xFFFFC010, which a round's 32-bit arithmetic does not reach; give "
                              "--format csv, tsv or json\n");
    EXPECT_FALSE(std::filesystem::exists(Path("report.txt")));
}

// A pointer outside the map's window names no place in the file: flagged,
// no file, and the manifest says why, though a round's arithmetic gives it
// a start.
TEST_F(GameFileCommand, AnOutsideTrackIsNotCutOut) {
    std::string bytes = rom;
    const uint16_t table[] = {0x8200, 0x0100, 0x0200};  // 0100 and 0200: 10100 and 10200
    for (size_t k = 0; k < std::size(table); ++k) PutLittle(bytes, 0x10100 + 2 * k, table[k]);
    WriteBytes(Path("out.sfc"), bytes);
    const Result r = Run({"--rom", Path("out.sfc"), "--table-at", "10100", "--count", "3", "--map",
                          "lorom:1", "--format", "csv", "--extract", Path("cut")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out,
              "track,entry,bank,pointer,start,end,size,bytes,flags\n"
              "0,0,,33280,33280,65791,32511,32512,\n"
              "1,1,,256,65792,66047,255,,outside\n");
    EXPECT_EQ(r.err, "tallocalc-report: track 1: its pointer 0x100 lies outside the map, no file "
                     "written\n");
    const nlohmann::json m = nlohmann::json::parse(ReadBytes(Path("cut/manifest.json")));
    EXPECT_EQ(m["tracks"][1]["problem"], "outside the map");
    EXPECT_TRUE(m["tracks"][1]["file"].is_null());
    EXPECT_FALSE(std::filesystem::exists(Path("cut/track_1.bin")));
    EXPECT_TRUE(std::filesystem::exists(Path("cut/track_0.bin")));
}

// One before a next start of 0 is FFFFFFFF in every output, as the report
// has it, also for pointers wider than a round's.
TEST_F(GameFileCommand, AnEndBeforeZeroIsOneNumberEverywhere) {
    std::string bytes(0x1000, '\0');
    const uint32_t pointers[] = {0x100, 0x200, 0x300};
    for (size_t k = 0; k < std::size(pointers); ++k)
        for (int b = 0; b < 4; ++b) bytes[0x10 + 4 * k + b] = static_cast<char>(pointers[k] >> (8 * b));
    WriteBytes(Path("w.bin"), bytes);
    const std::vector<std::string> args = {"--rom", Path("w.bin"), "--table-at", "10", "--count",
                                           "3", "--entry", "p32le", "--base", "0", "--strip", "0",
                                           "--end", "0"};
    const Result csv = Run(With(args, {"--format", "csv"}));
    EXPECT_NE(csv.out.find("\n2,2,,768,768,4294967295,-769,,backwards\n"), std::string::npos)
        << csv.out;
    const Result tsv = Run(With(args, {"--format", "tsv"}));
    EXPECT_NE(tsv.out.find("\n2\t2\t\t768\t768\t4294967295\t-769\t\tbackwards\n"),
              std::string::npos)
        << tsv.out;
    const Result json = Run(With(args, {"--format", "json", "--plot", Path("w.svg"), "--extract",
                                        Path("cut")}));
    EXPECT_EQ(nlohmann::json::parse(json.out)["tracks"][2]["end"], 4294967295u) << json.out;
    EXPECT_EQ(nlohmann::json::parse(ReadBytes(Path("cut/manifest.json")))["tracks"][2]["end"],
              4294967295u);
    EXPECT_EQ(json.err, "tallocalc-report: track 2: negative size (start 0x300, end 0xFFFFFFFF), "
                        "no file written\n");
    EXPECT_NE(ReadBytes(Path("w.svg")).find("track 2: 300 to FFFFFFFF"), std::string::npos);
    // A round: the report's own number.
    const Result round = Run({"--base", "0", "--strip", "0", "--pointers", "0100", "--end", "0",
                              "--format", "csv"});
    EXPECT_EQ(round.out, "track,start,end,size,flags\n0,256,4294967295,-257,backwards\n");
}

// A game file named with a line break, a control byte and bytes that are
// not UTF-8: each message stays one line, and the JSON gives the name's
// bytes back.
TEST_F(GameFileCommand, NamesThatAreNotPlainTextStayOneLineAndComeBack) {
    const std::string name = "a\nb\x01\xFF\xC3\xA9.sfc";  // é is UTF-8, FF is not
    WriteBytes(Path(name), rom);
    auto table = [&](const std::string& game) {
        return std::vector<std::string>{"--rom", game, "--table-at", "10100", "--count", "6",
                                        "--map", "lorom:2"};
    };
    Options o;
    o.cwd = dir;
    const Result missing = Run(table("x" + name), o);
    EXPECT_EQ(missing.exit, 1);
    EXPECT_EQ(missing.err, "tallocalc-report: xa?b?\xFF\xC3\xA9.sfc: No such file or directory\n");
    const Result clash = Run(With(table(name), {"-o", name}), o);
    EXPECT_EQ(clash.exit, 2);
    EXPECT_EQ(clash.err, "tallocalc-report: -o 'a?b?\xFF\xC3\xA9.sfc' is the game file --rom "
                         "'a?b?\xFF\xC3\xA9.sfc'; give another name\n");
    EXPECT_EQ(ReadBytes(Path(name)), rom);

    const Result r = Run(With(table(name), {"--format", "json", "--extract", "cut"}), o);
    ASSERT_EQ(r.exit, 1) << r.err;  // tracks that run backwards
    auto bytesOf = [](const nlohmann::json& hex) {
        std::string bytes;
        const std::string text = hex.get<std::string>();
        for (size_t i = 0; i + 1 < text.size(); i += 2)
            bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
        return bytes;
    };
    const nlohmann::json settings = nlohmann::json::parse(r.out)["settings"];
    EXPECT_EQ(bytesOf(settings["rom_hex"]), name);
    // The text: what is UTF-8 as itself, the stray byte as U+FFFD.
    EXPECT_EQ(settings["rom"], "a\nb\x01\xEF\xBF\xBD\xC3\xA9.sfc");
    const nlohmann::json game = nlohmann::json::parse(ReadBytes(Path("cut/manifest.json")))["game_file"];
    EXPECT_EQ(bytesOf(game["path_hex"]), name);
    EXPECT_EQ(bytesOf(game["name_hex"]), name);
    EXPECT_EQ(game["name"], settings["rom"]);

    // A name that is UTF-8 is its own text, nothing besides.
    WriteBytes(Path("\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5.sfc"), rom);
    const Result utf8 = Run(With(table("\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5.sfc"), {"--format", "json"}), o);
    const nlohmann::json plain = nlohmann::json::parse(utf8.out)["settings"];
    EXPECT_EQ(plain["rom"], "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5.sfc");
    EXPECT_FALSE(plain.contains("rom_hex"));
    EXPECT_NE(utf8.out.find("\"\\u00E9t\\u00E9 \\uD83C\\uDFB5.sfc\""), std::string::npos)
        << "ASCII JSON: " << utf8.out.substr(0, 300);
}

}  // namespace
}  // namespace tc::test
