// The whole session driven through the headless console: the screens it
// shows, the keys it keeps or drops, and the reports it writes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "calc/calc_state.h"
#include "console/clock_random.h"
#include "console/console.h"
#include "console/headless_host.h"
#include "report/file_ops.h"
#include "session/session.h"
#include "test_folder.h"

namespace tc {
namespace {

namespace fs = std::filesystem;

// A missing file yields an empty string, since nothing can be read from the unopened stream.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares a screen dump with a golden file. UPDATE_GOLDEN=1 rewrites the
// file instead and fails, so that such a run never passes for a check.
void ExpectGolden(const std::string& dump, const std::string& name) {
    // GOLDEN_DIR is a macro naming the folder of stored screens; each golden file is the name plus
    // .screen.
    const fs::path path = fs::path(GOLDEN_DIR) / (name + ".screen");
    if (std::getenv("UPDATE_GOLDEN")) {
        std::ofstream out(path, std::ios::binary);
        out << dump;
        out.close();
        // The stream state after close tells whether the rewrite succeeded.
        ADD_FAILURE() << (out ? "rewrote " : "could not rewrite ") << path
                      << " because UPDATE_GOLDEN is set; run again without it to check the screen";
        return;
    }
    EXPECT_EQ(ReadAll(path), dump) << "screen differs from " << path;
}

// Returns the row numbered from 1 with its trailing spaces cut. A row past the end comes back
// empty because getline clears line before it fails. An all-space row also becomes empty, since
// npos + 1 wraps to 0.
std::string Row(const std::string& dump, int row) {
    std::istringstream in(dump);
    std::string line;
    for (int r = 1; r <= row; ++r) std::getline(in, line);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// A tick source that never advances, paired with NoCalendar's empty reading.
uint32_t FixedTick() { return 0; }


CalendarReading NoCalendar() { return {}; }

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The session writes its reports into the current folder, so each test runs inside its own
        // test folder.
        fs::current_path(folder_);
        // Midnight, and a clock that stands still: the intro draws the same
        // numbers every run.
        SetClockSources(FixedTick, NoCalendar);
        InitClockAt(0, 0);
        ResetRandom();
        // Settings is shared state, reset so one test's answers do not carry into the next.
        Settings() = CalcSettings{};
    }
    // Clears the clock sources so later tests do not keep calling this fixture's functions.
    void TearDown() override { SetClockSources(nullptr, nullptr); }
    // Keys for the intro (ended by the key it polls) and the four waits
    // before the first question.
    HeadlessHost& ThroughStart(int introPasses = 3) {
        host.Idle(introPasses).Type("a");
        host.Key(Shift()).Key(Shift()).Key(Shift()).Key(Shift());
        return host;
    }
    // Left Shift with its modifier and no character, used to end a wait without typing anything.
    static KeyPress Shift() { return KeyPress{kKeyLeftShift, kModLeftShift, 0}; }

    HeadlessHost host;
    TestFolder testFolder_{"tallocalc-session"};
    // testFolder_ is declared before folder_, so it is built first and folder_ can take its path.
    const fs::path folder_ = testFolder_.Path();
};

TEST_F(SessionTest, IntroBannerAndFolderScreens) {
    std::string intro, banner;
    host.Idle(40).Capture(&intro).Type("a");  // the intro's key is taken by its poll
    // The banner is captured after two of the four waits, before the round clears the screen.
    host.Key(Shift()).Key(Shift()).Capture(&banner).Key(Shift()).Key(Shift()).Close();
    EXPECT_TRUE(host.Run(RunSession));
    EXPECT_EQ(std::vector<std::string>({"TalloCalc 2.0"}), host.Titles());
    ExpectGolden(intro, "intro");
    EXPECT_EQ("Tallo Pointer Calculator", Row(banner, 1));
    EXPECT_EQ("V2.0, x86 Edition", Row(banner, 2));
    EXPECT_EQ("By 'Orlek'", Row(banner, 3));
    EXPECT_EQ(folder_.string(), Row(banner, 4));
    // Only what is printed after the colour change is blue; the rest keeps
    // the start-up clearing until the round clears the screen.
    auto attributes = [](int blue) {
        // Builds an expected attribute row of 80 columns: 17 for the leading blue columns and 07
        // for the rest.
        std::string s;
        for (int c = 0; c < 80; ++c) s += c < blue ? "17" : "07";
        return s;
    };
    // The dump's rows 26, 28 and 50 are expected to hold 24, 10 and 0 leading blue columns.
    EXPECT_EQ(attributes(24), Row(banner, 26));
    EXPECT_EQ(attributes(10), Row(banner, 28));
    EXPECT_EQ(attributes(0), Row(banner, 50));
    EXPECT_TRUE(host.Dialogs().empty());
}

TEST_F(SessionTest, WorkedExampleRoundScreensAndReport) {
    std::string questions, result;
    // Six answers are typed first, and the idle passes let the screen settle before the capture;
    // the final 0 answers the seventh question, and the result is captured after it.
    ThroughStart()
        .Type("70000\r8000\r80128A409F00\r0\r0\r0\r")
        .Idle(20)
        .Capture(&questions)
        .Type("0\r")
        .Idle(40)
        .Capture(&result)
        .Close();
    EXPECT_TRUE(host.Run(RunSession));
    EXPECT_TRUE(host.Dialogs().empty());
    ExpectGolden(questions, "round_questions");
    ExpectGolden(result, "round_result");
    const std::string report = ReadAll(folder_ / "Game_1.txt");
    // Size and start pin the report's exact bytes: CRLF line ends and the first setting written
    // back.
    EXPECT_EQ(320u, report.size());
    EXPECT_EQ(0u, report.find("POINTERS\r\n\r\nSettings:\r\n Base offset$ = 70000\r\n"));
}

TEST_F(SessionTest, EnterAtTheFourWaitsAnswersTheFirstFourQuestions) {
    // No Shift keys: the four Enters end the four waits and also stand as empty answers to the
    // first four questions, so 1, 2 and 3 fill CntrBase, EndianOpt and Negfix.
    host.Idle(2).Type("a").Type("\r\r\r\r");
    host.Type("1\r2\r3\r");
    host.Idle(30).Close();
    EXPECT_TRUE(host.Run(RunSession));
    const CalcSettings& s = Settings();
    EXPECT_EQ("", s.BaseOffset);
    EXPECT_EQ("", s.StripAmt);
    EXPECT_EQ("", s.PointerText);
    EXPECT_EQ(0, s.CntrOpt);
    EXPECT_EQ(1, s.CntrBase);
    EXPECT_EQ(2, s.EndianOpt);
    EXPECT_EQ(3, s.Negfix);
    EXPECT_TRUE(fs::exists(folder_ / "Game_1.txt"));
}

TEST_F(SessionTest, EscapeAtTheFirstWaitIsTypedNotAnEnd) {
    host.Idle(2).Type("a").Key(Shift()).Key(Shift()).Key(Shift());
    // The Escape is kept as text rather than ending the run; the remaining inputs finish the round
    // and Close ends it.
    host.Type("\x1b").Type("\r\r\r0\r0\r0\r0\r").Idle(30).Close();
    EXPECT_TRUE(host.Run(RunSession));
    EXPECT_EQ("\x1b", Settings().BaseOffset);
}

TEST_F(SessionTest, EscapeBehindTheLastEnterEndsTheRunAfterTheResultLines) {
    // 1 and 1234 answer BaseOffset and PointerText, the Enters answer the rest, and the Escape
    // after the last Enter ends the run with no Close.
    ThroughStart().Type("1\r\r1234\r\r\r\r\r\x1b");
    EXPECT_TRUE(host.Run(RunSession));
    EXPECT_TRUE(host.ScriptDone());
    EXPECT_TRUE(Flags().closeRequested.load()) << "the program ended itself";
    EXPECT_EQ("See 'Game_1.txt' for the pointers", Row(Screen().DumpText(), 3));
}

TEST_F(SessionTest, AnotherKeyAtTheRoundsEndIsLostAndTheNextRoundWaits) {
    ThroughStart()
        .Type("\r\r\r\r\r\r\rq")        // round 1, then "q" pending at its end
        .Key(Shift())                    // ends the wait of round 2
        .Type("\r\r\r\r\r\r\r\x1b");     // round 2, then Escape
    EXPECT_TRUE(host.Run(RunSession));
    EXPECT_TRUE(fs::exists(folder_ / "Game_1.txt"));
    EXPECT_TRUE(fs::exists(folder_ / "Game_2.txt"));
    EXPECT_EQ("", Settings().BaseOffset) << "the q was not typed into round 2";
    EXPECT_EQ("See 'Game_2.txt' for the pointers", Row(Screen().DumpText(), 3));
}

TEST_F(SessionTest, LoadRequestWithoutInputFileShowsTheFileErrors) {
    // X as the pointer text asks for Input.txt, absent here, so each failing statement shows a
    // dialog and the default Yes goes on.
    ThroughStart().Type("\r\rX\r\r\r\r\r").Idle(30).Close();
    EXPECT_TRUE(host.Run(RunSession));
    // "X" stays the pointer text: one character, which finds no slot.
    const std::vector<HeadlessHost::Dialog> expected = {{53, 67}, {52, 68}, {9, 223}};
    EXPECT_EQ(expected, host.Dialogs());
    EXPECT_EQ("X", Settings().PointerText);
}

struct LoadCase {
    const char* name;
    std::string file;
    std::string pointerText;
    std::vector<HeadlessHost::Dialog> dialogs;
};

TEST_F(SessionTest, LoadRequestTakesTheFirstFieldOfInputTxt) {
    const LoadCase cases[] = {
        {"comma ends the field", "1234,5678\r\n", "1234", {}},
        {"spaces trimmed", "  12345678  \r\n9999\r\n", "12345678", {}},
        {"quoted", "\"12,34,56\"xyz\r\n", "12,34,56", {}},
        {"empty first line", "\r\n80128A40\r\n", "", {}},
        {"empty file", "", "", {{62, 68}}},
        {"spaces only", " \t ", "", {{62, 68}}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host and fresh Settings for each case, because SetUp runs only once for the
        // whole loop.
        HeadlessHost h;
        Settings() = CalcSettings{};
        // Binary mode writes the cases' CRLF to the file unchanged.
        std::ofstream(folder_ / "Input.txt", std::ios::binary) << c.file;
        h.Idle(2).Type("a").Key(Shift()).Key(Shift()).Key(Shift()).Key(Shift());
        h.Type("\r\rX\r\r\r\r\r").Idle(30).Close();
        EXPECT_TRUE(h.Run(RunSession));
        EXPECT_EQ(c.pointerText, Settings().PointerText);
        EXPECT_EQ(c.dialogs, h.Dialogs());
    }
}

TEST(InWorkFolder, JoinsWithASlashButAnEmptyFolderGivesTheBareName) {
    EXPECT_EQ("/home/a b/Game_1.txt", InWorkFolder("/home/a b", "Game_1.txt"));
    EXPECT_EQ("Input.txt", InWorkFolder("", "Input.txt"));
}

// Started in a folder that is then removed: pwd finds no folder, and the
// round's files must not land in the root or anywhere else.
TEST_F(SessionTest, RoundInARemovedFolderFailsItsOpensAndWritesNothing) {
    const fs::path gone = folder_ / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    // Removing the current folder leaves the process in a folder with no path, so the session's
    // work folder comes out empty.
    fs::remove(gone);
    // Checked first, so a report already in the root does not fail the test.
    const bool rootHadReport = fs::exists("/Game_1.txt");
    ThroughStart().Type("\r\rX\r\r\r\r\r").Idle(30).Close();
    EXPECT_TRUE(host.Run(RunSession));
    EXPECT_EQ("", Session().WorkFolder);
    const std::vector<HeadlessHost::Dialog>& dialogs = host.Dialogs();
    ASSERT_GE(dialogs.size(), 3u);
    EXPECT_EQ((HeadlessHost::Dialog{76, 67}), dialogs[0]) << "Input.txt: the folder is gone";
    EXPECT_EQ((HeadlessHost::Dialog{52, 68}), dialogs[1]);
    EXPECT_NE(std::find(dialogs.begin(), dialogs.end(), HeadlessHost::Dialog{76, 155}), dialogs.end())
        << "the report's open";
    if (!rootHadReport) {
        EXPECT_FALSE(fs::exists("/Game_1.txt"));
    }
    // The test folder must end empty: the removed subfolder is gone and no report landed there.
    EXPECT_EQ(std::vector<fs::path>{}, std::vector<fs::path>(fs::directory_iterator(folder_), {}));
}

TEST_F(SessionTest, LowerCaseXIsKeptAsPointerText) {
    // Lower-case x does not load Input.txt: no file dialogs appear, only the slot error for a
    // one-character pointer text.
    ThroughStart().Type("\r\rx\r\r\r\r\r").Idle(30).Close();
    EXPECT_TRUE(host.Run(RunSession));
    EXPECT_EQ("x", Settings().PointerText);
    EXPECT_EQ(std::vector<HeadlessHost::Dialog>({{9, 223}}), host.Dialogs()) << "one character finds no slot";
}

TEST_F(SessionTest, ClosingTheWindowDuringAQuestionEndsTheRun) {
    // Close arrives while 12 is still being typed into the first question.
    ThroughStart().Type("12").Idle(10).Close();
    EXPECT_TRUE(host.Run(RunSession));
    EXPECT_EQ("Base offset$: 12", Row(Screen().DumpText(), 1));
    EXPECT_EQ(1, Screen().Row()) << "the question's line was not ended";
}

TEST_F(SessionTest, NoInTheDialogEndsTheProgram) {
    // The first dialog answered No ends the program before any report is written, so no Close is
    // scripted.
    host.Answer(false);
    ThroughStart().Type("\r\rX\r\r\r\r\r").Idle(30);
    EXPECT_TRUE(host.Run(RunSession));
    EXPECT_EQ(1u, host.Dialogs().size());
    EXPECT_TRUE(Flags().closeRequested.load());
    EXPECT_FALSE(fs::exists(folder_ / "Game_1.txt"));
}

}  // namespace
}  // namespace tc
