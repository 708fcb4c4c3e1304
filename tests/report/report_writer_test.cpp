/*
 * Drives the report writer end to end and compares its output byte for byte with stored golden
 * files. Each round fills the shared calculator settings, then splits the pointer text, computes
 * the track tables and writes the report. Other tests fill the track tables by hand to reach edge
 * cases. Write failures are forced through a missing folder, an already open file number 1, a file
 * size limit in a forked child, and a device that is always full. The recording host's (error,
 * statement) dialogs are checked against the expected list. The last group loads the pointer text
 * from the first field of Input.txt.
 */
#include <sys/resource.h>

#include <csignal>
#include <cstdio>

#include "calc/calc_state.h"
#include "report/pointer_load.h"
#include "report/report_writer.h"
#include "test_support.h"

namespace tc::test {
namespace {

// One round's answers, as the text the user typed plus four small options; the options default to
// 0, so a case may list only the three strings.
struct Round {
    std::string base, strip, pointers;
    int16_t cntrOpt = 0, cntrBase = 0, endianOpt = 0, negfix = 0;
};

// A round from the answers on: split, compute, write.
void RunRound(const Round& r, const std::string& file) {
    // The settings are shared state and must all be filled before the three calls, which then run
    // in the program's own order: split, compute, write.
    CalcSettings& s = Settings();
    s.BaseOffset = r.base;
    s.StripAmt = r.strip;
    s.PointerText = r.pointers;
    s.CntrOpt = r.cntrOpt;
    s.CntrBase = r.cntrBase;
    s.EndianOpt = r.endianOpt;
    s.Negfix = r.negfix;
    SplitPointers();
    ComputeTracks();
    WriteReport(file);
}

// The worked example is base 70000, strip 8000 and three four-digit pointer pieces, with every
// option 0; several tests reuse it so they can compare against worked_example.txt.
const Round kWorked{"70000", "8000", "80128A409F00"};

struct GoldenCase {
    const char* name;
    Round round;
    const char* golden;
    friend void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }
};

class ReportGolden : public ReportTest, public ::testing::WithParamInterface<GoldenCase> {};

// A good round must raise no dialog at all, and the report must equal the golden file in every
// byte.
TEST_P(ReportGolden, MatchesByteForByte) {
    const GoldenCase& c = GetParam();
    RunRound(c.round, Path("Game_1.txt"));
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_EQ(ReadBytes(Path("Game_1.txt")), Golden(c.golden));
}

// NoPointers and OnePiece share no_tracks.txt, so a single piece yields no tracks, just as an
// empty text does. The two Backwards cases differ only in negfix, and AnswersAsTyped uses
// lower-case hex and an empty strip.
INSTANTIATE_TEST_SUITE_P(
    Rounds, ReportGolden,
    ::testing::Values(
        GoldenCase{"WorkedExample", kWorked, "worked_example.txt"},
        GoldenCase{"WorkedExampleLittleEndian", {"70000", "8000", "12804A8A009F", 0, 0, 1, 0},
                   "worked_example_endian.txt"},
        GoldenCase{"HexCountedFromOne", {"70000", "8000", "80128A409F00", 1, 1, 0, 0},
                   "worked_example_hex_from_1.txt"},
        GoldenCase{"NoPointers", {"70000", "8000", ""}, "no_tracks.txt"},
        GoldenCase{"OnePiece", {"70000", "8000", "8012"}, "no_tracks.txt"},
        GoldenCase{"TwoPieces", {"70000", "8000", "80128A40"}, "two_pieces.txt"},
        GoldenCase{"AnyNonZeroCountsFromOneInHex",
                   {"0", "8000", "800080108020803080408050806080708080809080A080B0", -1, 5, 0, 0},
                   "count_hex_from_1.txt"},
        GoldenCase{"AnswersAsTyped", {"7f000", "", "80128a40"}, "as_typed.txt"},
        GoldenCase{"BackwardsSizeRaw", {"0", "8000", "90008800", 0, 0, 0, 0}, "backwards_raw.txt"},
        GoldenCase{"BackwardsSizeFixed", {"0", "8000", "90008800", 0, 0, 0, 1},
                   "backwards_fixed.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

using Report = ReportTest;

// Fills the arrays by hand: starts and sizes as given, N = starts.size() - 1.
void SetTables(const std::vector<std::string>& starts, const std::vector<std::string>& sizes) {
    // Each table gets starts.size() entries. PointerPieces is filled with empty entries only so
    // that its length matches; callers leave index 0 empty in both vectors.
    TrackTables& t = Tables();
    t.PointerPieces.assign(starts.size(), TableText());
    t.TrackStarts.assign(starts.begin(), starts.end());
    t.TrackSizes.assign(sizes.begin(), sizes.end());
}

// All settings are zero, so only the hand-made tables shape the output; next starts of 80000000
// and 0 test how an end is derived from those boundary values.
TEST_F(Report, EndsOfZeroAndLowestNegativeNextStarts) {
    Settings() = CalcSettings{"0", "0", "", 0, 0, 0, 0};
    SetTables({"", "80000000", "0", "80000000"}, {"", "1", "2", ""});
    WriteReport(Path("r.txt"));
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_EQ(ReadBytes(Path("r.txt")), Golden("edge_starts.txt"));
}

TEST_F(Report, ReplacesALongerReport) {
    // The old file is far longer than the new report, so a match with the golden file shows that
    // the writer truncates rather than overwriting in place.
    WriteBytes(Path("Game_1.txt"), std::string(5000, '#') + "\r\n");
    RunRound(kWorked, Path("Game_1.txt"));
    EXPECT_EQ(ReadBytes(Path("Game_1.txt")), Golden("worked_example.txt"));
}

TEST_F(Report, TrackNumbersCountOnPast32767) {
    // With 32770 tracks, the track number passes the int16_t limit of 32767. The last row is track
    // 32769, whose start is 8001 hex. It is numbered 32768 or 32769 in decimal, or 8000 or 8001 in
    // hex, depending on cntrOpt and cntrBase.
    const int n = 32770;
    std::vector<std::string> starts(n + 1), sizes(n + 1);
    for (int i = 1; i <= n; ++i) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", i);
        starts[i] = hex;
        // The last track has no size, so sizes[n] stays empty, like index 0.
        if (i < n) sizes[i] = "0";
    }
    struct Case {
        int16_t cntrOpt, cntrBase;
        const char* lastNumber;
    } cases[] = {{0, 0, " 32768"}, {1, 0, "8000"}, {0, 1, " 32769"}, {1, 1, "8001"}};
    for (const Case& c : cases) {
        Settings() = CalcSettings{"0", "0", "", c.cntrOpt, c.cntrBase, 0, 0};
        SetTables(starts, sizes);
        WriteReport(Path("r.txt"));
        const std::string bytes = ReadBytes(Path("r.txt"));
        std::string lastNumber = c.lastNumber;
        // Every column but the last is 14 characters wide, and the decimal number carries a
        // leading space where the hex form has none.
        const std::string lastRow = "8001" + std::string(10, ' ') + "8001" +
                                    std::string(10, ' ') + lastNumber +
                                    std::string(14 - lastNumber.size(), ' ') + "0\r\nEOF\r\n";
        // This guards the substr below against a report shorter than the expected row.
        ASSERT_GE(bytes.size(), lastRow.size());
        EXPECT_EQ(bytes.substr(bytes.size() - lastRow.size()), lastRow) << c.lastNumber;
        // 13 lines before the rows, one row per track but the last, EOF.
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 13 + (n - 1) + 1);
    }
    EXPECT_TRUE(host.dialogs.empty());
}

TEST_F(Report, FailedOpenReportsEveryWritingStatement) {
    // The scratch folder has no nodir, so the open at statement 155 gives 76. The host always
    // answers continue, so each later writing statement records 52; statement 194 records it
    // twice.
    RunRound(kWorked, Path("nodir/Game_1.txt"));
    std::vector<Dialog> expected = {{76, 155}};
    for (int line : {156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 168, 169, 194, 194, 197})
        expected.emplace_back(52, line);
    EXPECT_EQ(host.dialogs, expected);
}

TEST_F(Report, FileNumberOneStillOpenIs55) {
    // The test itself holds file number 1 open, so the writer's open fails with 55 first and no
    // report file is created.
    OpenFile(Path("other.txt"), FileMode::Output, 1);
    RunRound(kWorked, Path("Game_1.txt"));
    ASSERT_FALSE(host.dialogs.empty());
    EXPECT_EQ(host.dialogs[0], Dialog(55, 155));
    EXPECT_FALSE(std::filesystem::exists(Path("Game_1.txt")));
}

TEST_F(Report, FullDiskReportsEachStatementAndKeepsWhatWasWritten) {
    // The disk fills at byte 100, inside line 8 (statement 163).
    const std::string file = Path("Game_1.txt");
    // The size limit is set only in a forked child, so it cannot reach the test process. SIGXFSZ
    // is ignored so that writes past 100 bytes fail rather than kill the child. The dialogs come
    // back through a pipe because the child's host is lost when it exits; exit codes 90 and 91
    // mark a setup or pipe failure.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int code = InChild([&] {
        close(pipeFds[0]);
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim;
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = 100;
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 90;
        RunRound(kWorked, file);
        std::string lines;
        for (const Dialog& d : host.dialogs)
            lines += std::to_string(d.first) + " " + std::to_string(d.second) + "\n";
        return write(pipeFds[1], lines.data(), lines.size()) == ssize_t(lines.size()) ? 0 : 91;
    });
    // The parent closes its write end before reading; otherwise read would never see end of file.
    close(pipeFds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    close(pipeFds[0]);
    ASSERT_EQ(code, 0);

    // Statements before 163 fitted within 100 bytes. Every statement from 163 on gets 75, and the
    // file keeps exactly the golden report's first 100 bytes.
    std::string expected;
    for (int line : {163, 164, 165, 166, 168, 169, 194, 194, 197})
        expected += "75 " + std::to_string(line) + "\n";
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ReadBytes(file), Golden("worked_example.txt").substr(0, 100));
}

TEST_F(Report, DeviceFullFromTheFirstLine) {
    // /dev/full accepts the open at statement 155 silently, but every write fails, so each writing
    // statement from 156 on records 75.
    RunRound(kWorked, "/dev/full");
    std::vector<Dialog> expected;
    for (int line : {156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 168, 169, 194, 194, 197})
        expected.emplace_back(75, line);
    EXPECT_EQ(host.dialogs, expected);
}

// ------------------------------------------------------- the "X" load

struct LoadCase {
    // setUp prepares the scratch folder and may be null; dialogs is the expected list of (error,
    // statement) pairs.
    const char* name;
    std::function<void(const std::string& dir)> setUp;
    std::string folder;  // the working folder, under the scratch folder
    std::string text;
    std::vector<Dialog> dialogs;
    friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
};

class LoadTable : public ReportTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTable, FirstFieldOfInputTxt) {
    const LoadCase& c = GetParam();
    // pointerText starts as X, so each case shows whether a failed load left it untouched.
    if (c.setUp) c.setUp(dir);
    std::string pointerText = "X";
    LoadPointerText(Path(c.folder) + "/Input.txt", pointerText);
    EXPECT_EQ(pointerText, c.text);
    EXPECT_EQ(host.dialogs, c.dialogs);
}

// Returns a setUp that writes the captured bytes as Input.txt in the folder it is given.
auto Holding(std::string bytes) {
    return [bytes](const std::string& dir) { WriteBytes(dir + "/Input.txt", bytes); };
}

// A missing file, a missing folder, or a folder named Input.txt each leave X and record an error
// at 67, then 52 at 68. An empty or blank file empties the text and gives 62 at 68. Otherwise the
// first field is taken: it ends at a comma, is trimmed of spaces and tabs, loses its quotes but
// keeps a quoted comma, is empty for an empty first line, and is read whole at a full megabyte.
INSTANTIATE_TEST_SUITE_P(
    Loads, LoadTable,
    ::testing::Values(
        LoadCase{"Missing", nullptr, ".", "X", {{53, 67}, {52, 68}}},
        LoadCase{"MissingFolder", nullptr, "gone", "X", {{76, 67}, {52, 68}}},
        LoadCase{"FolderNamedInputTxt",
                 [](const std::string& d) { std::filesystem::create_directory(d + "/Input.txt"); },
                 ".", "X", {{70, 67}, {52, 68}}},
        LoadCase{"Empty", Holding(""), ".", "", {{62, 68}}},
        LoadCase{"SpacesAndTabsOnly", Holding(" \t \t"), ".", "", {{62, 68}}},
        LoadCase{"CommaEndsIt", Holding("1234,5678\r\n"), ".", "1234", {}},
        LoadCase{"Trimmed", Holding("  12345678 \t\r\n9999\r\n"), ".", "12345678", {}},
        LoadCase{"Quoted", Holding("\"12,34\"56\r\n"), ".", "12,34", {}},
        LoadCase{"EmptyFirstLine", Holding("\r\n80128A40\r\n"), ".", "", {}},
        LoadCase{"WholeMegabyte", Holding(std::string(1 << 20, '8') + "\n"), ".",
                 std::string(1 << 20, '8'), {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tc::test
