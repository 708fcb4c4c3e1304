// The session in a real window: title and size, the intro, the banner and
// folder row, a whole round with its report, and the end by Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "program_run.h"
#include "session_steps.h"

namespace wt {
namespace {

TEST(SessionWindow, TitleAndFixedSize) {
    ProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::optional<std::string> title;
    while (std::chrono::steady_clock::now() < deadline &&
           (title = run.Display().WindowTitle(run.Window())) != "TalloCalc 2.0")
        std::this_thread::sleep_for(Millis(25));
    EXPECT_EQ(title.value_or("(none)"), "TalloCalc 2.0");
    const auto g = run.Display().WindowGeometry(run.Window());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 640);
    EXPECT_EQ(g->height, 400);
    // A fixed size: the window asks for exactly 640 x 400 at least and at most.
    EXPECT_EQ(g->minWidth, 640);
    EXPECT_EQ(g->minHeight, 400);
    EXPECT_EQ(g->maxWidth, 640);
    EXPECT_EQ(g->maxHeight, 400);
}

TEST(SessionWindow, IntroScattersGreyHexNumbersOnBlack) {
    ProgramRun run;
    const TextCells first = run.WaitFor("the intro", IntroNumbers());
    // The numbers keep coming until a key is pressed.
    run.WaitFor("more intro numbers", AllOf({IntroNumbers(), DifferentFrom(first)}));
}

TEST(SessionWindow, BannerThenFolderRowLightGreyOnBlue) {
    ProgramRun run;
    ReachBanner(run);
    // Row 4 may already hold the folder, should a spare Shift have ended the
    // banner's wait as well.
    run.WaitFor("the banner", AllOf({Banner(), BlankFrom(5)}));
    const std::string folder = run.WorkFolder();
    const int n = static_cast<int>(folder.size());
    const TextCells screen = run.PressUntil(
        "shift", "the folder row", AllOf({Banner(), RowIs(4, folder), BlankFrom(5)}));
    EXPECT_TRUE(screen.HasColours(4, 1, n, 7, 1)) << screen.ColourDump();
    EXPECT_TRUE(screen.HasColours(4, n + 1, TextCells::kColumns - n, 7, 0)) << screen.ColourDump();
    for (int r = 5; r <= TextCells::kRows; ++r)
        EXPECT_TRUE(screen.HasColours(r, 1, TextCells::kColumns, 7, 0)) << "row " << r;
    run.SaveScreenshot("banner");
}

TEST(SessionWindow, RoundOfTheWorkedExampleWritesItsReport) {
    ProgramRun run;
    ReachBanner(run);
    const TextCells first = ReachFirstQuestion(run);
    // The round's screen is cleared to blue; the cursor waits after the prompt.
    EXPECT_EQ(AllColours(7, 1)(first), "");
    EXPECT_TRUE(first.At(1, 15).cursor || first.At(1, 15).ch == ' ');

    Answer(run, 1, "Base offset$: ", "70000", 2, "Strip amt$: ");
    Answer(run, 2, "Strip amt$: ", "8000", 4, "Pointers ('X'=Load): ");
    Answer(run, 4, "Pointers ('X'=Load): ", "80128A409F00", 6, "Cntr opt (0=dec 1=hex):");
    Answer(run, 6, "Cntr opt (0=dec 1=hex):", "0", 7, "Cntr base (0 or 1):");
    Answer(run, 7, "Cntr base (0 or 1):", "0", 8, "Endian opt (0=big 1=little):");
    Answer(run, 8, "Endian opt (0=big 1=little):", "0", 9, "Fix backwards pointers? ");
    run.Keys({"0"});
    run.WaitFor("the whole round on screen",
                AllOf({RowIs(1, "Base offset$: 70000"), RowIs(2, "Strip amt$: 8000"), RowIs(3, ""),
                       RowIs(4, "Pointers ('X'=Load): 80128A409F00"), RowIs(5, ""),
                       RowIs(6, "Cntr opt (0=dec 1=hex):0"), RowIs(7, "Cntr base (0 or 1):0"),
                       RowIs(8, "Endian opt (0=big 1=little):0"), RowIs(9, "Fix backwards pointers? 0"),
                       BlankFrom(10), AllColours(7, 1)}));
    run.SaveScreenshot("round");

    run.Keys({"Return"});
    run.WaitFor("the result lines",
                AllOf({RowIs(1, "Calculating..."), RowIs(2, "Done!"),
                       RowIs(3, "See 'Game_1.txt' for the pointers"), BlankFrom(4), AllColours(7, 1)}));
    EXPECT_EQ(FolderEntries(run.WorkFolder()), std::vector<std::string>{"Game_1.txt"});
    // The same bytes as the report writer's golden file of this example.
    EXPECT_EQ(ReadFile(run.WorkFolder() + "/Game_1.txt"),
              ReadFile(TC_REPORT_GOLDEN_DIR "/worked_example.txt"));

    // No Escape was pending: the next key starts another round.
    run.PressUntil("shift", "the second round", AllOf({RowIs(1, "Base offset$:"), BlankFrom(2)}));
    EXPECT_TRUE(run.Running());
}

// Too long to type.
constexpr int kLoadedPointers = 4096;

TEST(SessionWindow, EnterAtTheWaitsAnswersAndEscapeBehindTheLastEnterEnds) {
    ProgramRun run;
    {
        std::ofstream input(run.WorkFolder() + "/Input.txt", std::ios::binary);
        input << PointerRun(kLoadedPointers) << "\r\n";
    }
    ReachBanner(run);
    // Enter at the banner's wait and at the folder's wait: both keys stay
    // pending and answer the first two questions with empty texts.
    run.Keys({"Return"});
    run.WaitFor("the folder row", AllOf({Banner(), RowIs(4, run.WorkFolder())}));
    run.Keys({"Return"});
    run.PressUntil("shift", "the pointer question",
                   AllOf({RowIs(1, "Base offset$:"), RowIs(2, "Strip amt$:"), RowIs(3, ""),
                          RowIs(4, "Pointers ('X'=Load):"), BlankFrom(5)}));
    run.Keys({"shift+x", "Return"});
    run.WaitFor("the first number question", RowIs(6, "Cntr opt (0=dec 1=hex):"));
    // Escape counts only when it is already pending as the round ends: it
    // goes right behind the last Enter, and the long report gives the event
    // loop ample time to take it in.
    run.Keys({"Return", "Return", "Return"}, {"Return", "Escape"});
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_TRUE(run.WindowGoneWithin(kPatience));
    const std::string report = ReadFile(run.WorkFolder() + "/Game_1.txt");
    const std::string expected = ReportOf("", "", PointerRunTrackRows(kLoadedPointers));
    EXPECT_EQ(report.size(), expected.size());
    EXPECT_TRUE(report == expected) << "first difference at byte "
                                    << std::mismatch(report.begin(), report.end(), expected.begin(),
                                                     expected.end()).first - report.begin();
    EXPECT_EQ(FolderEntries(run.WorkFolder()), (std::vector<std::string>{"Game_1.txt", "Input.txt"}));
    // Nothing was written to the output streams, so their files are gone.
    EXPECT_EQ(FolderEntries(run.ProgramFolder()), std::vector<std::string>{"tallocalc"});
}

}  // namespace
}  // namespace wt
