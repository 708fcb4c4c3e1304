// The batch command with a game file: tables read from it, address maps,
// tracks cut out and the bank drawn, as a user runs them.
#include <nlohmann/json.hpp>

#include "../rom/noise_bytes.h"
#include "batch_test_support.h"
#include "rom/extract.h"

namespace tc::test {
namespace {

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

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

TEST_F(GameFileCommand, SplitTableUnderAMapIsNotSwapped) {
    // Bank 3 of four 16 KB NES banks: low bytes at C000, high bytes at
    // C010; a map reads whole pointers little-endian, never the halves.
    std::string game = Noise(0x10000, 0xBEEF);
    const uint16_t pointers[] = {0x8100, 0x8180, 0x8200, 0x8100, 0x8300, 0x8280, 0x8400};
    for (size_t k = 0; k < std::size(pointers); ++k) {
        game[0xC000 + k] = static_cast<char>(pointers[k] & 0xFF);
        game[0xC010 + k] = static_cast<char>(pointers[k] >> 8);
    }
    WriteBytes(Path("split.nes"), game);
    for (const char* format : {"csv", "report"}) {
        const Result r = Run({"--rom", Path("split.nes"), "--lo-table", "C000", "--hi-table",
                              "C010", "--count", "7", "--map", "nes:3", "--format", format});
        ASSERT_EQ(r.exit, 0) << r.err;
        // 8100 is C100 in the file, 8180 is C180.
        if (std::string(format) == "csv") {
            EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
                      "track,start,end,size,flags\n0,49408,49535,127,\n");
        } else {
            EXPECT_NE(r.out.find("\r\n Endian opt =  0\r\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("\r\nC100          C17F           0            7F\r\n"),
                      std::string::npos)
                << r.out;
        }
    }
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
        Sha256Digest digest;
        ASSERT_TRUE(Sha256({reinterpret_cast<const uint8_t*>(slice.data()), slice.size()}, digest));
        EXPECT_EQ(t["sha256"], HexDigest(digest)) << i;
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

struct GameUsageCase {
    const char* name;
    std::vector<std::string> args;  // ROM stands for the game file
    std::string message;
    friend void PrintTo(const GameUsageCase& c, std::ostream* os) { *os << c.name; }
};

class GameFileUsage : public GameFileCommand,
                      public ::testing::WithParamInterface<GameUsageCase> {};

TEST_P(GameFileUsage, RefusedWithExit2AndNothingWritten) {
    const GameUsageCase& c = GetParam();
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
        if (a == "ROM") a = Path("game.sfc");
    args.insert(args.end(), {"-o", Path("out.txt")});
    const Result r = Run(args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tallocalc-report: " + c.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(Path("out.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    GameFile, GameFileUsage,
    ::testing::Values(
        GameUsageCase{"TablePastTheEnd",
                      {"--rom", "ROM", "--table-at", "1FFFC", "--count", "3", "--map", "lorom:2"},
                      "--table-at: 6 bytes from 0x1FFFC run to 0x20001, past the end of the game "
                      "file (size 0x20000, 131072 bytes)"},
        GameUsageCase{"OffsetBeyondTheFile",
                      {"--rom", "ROM", "--table-at", "20000", "--count", "1", "--map", "lorom:2"},
                      "--table-at: offset 0x20000 is not inside the game file (size 0x20000, "
                      "131072 bytes)"},
        GameUsageCase{"CountZero",
                      {"--rom", "ROM", "--table-at", "0", "--count", "0", "--map", "lorom:2"},
                      "--count: '0' is not a whole number from 1 to 1000000 (decimal, or hex "
                      "after 0x or $)"},
        GameUsageCase{"TableWithoutRom",
                      {"--table-at", "0", "--count", "1", "--map", "lorom:2"},
                      "--table-at needs --rom FILE"},
        GameUsageCase{"MapWithStrip",
                      {"--rom", "ROM", "--table-at", "0", "--count", "1", "--map", "lorom:2",
                       "--strip", "0"},
                      "--strip: --map works out the base offset and strip amount; leave it out"},
        GameUsageCase{"HeaderWithoutMap",
                      {"--base", "0", "--strip", "0", "--pointers", "8012", "--header", "200"},
                      "--header needs --map"},
        GameUsageCase{"SplitTableHalf",
                      {"--rom", "ROM", "--lo-table", "0", "--count", "1", "--map", "lorom:2"},
                      "--lo-table needs --hi-table"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tc::test
