// The work folder as the program finds it, in a real window: a name that a
// field reader or a shell would mangle, and the scratch folder that the
// finding uses and removes.
#include <gtest/gtest.h>

#include <filesystem>

#include "program_run.h"
#include "session_steps.h"

namespace wt {
namespace {

TEST(FolderWindow, NameWithCommaBackslashAndTrailingSpaceGetsItsReport) {
    const std::set<std::string> scratchBefore = ScratchFolders();
    ProgramRun run(ProgramRun::Options{.workFolderName = "a,b\\c "});
    const std::string folder = run.WorkFolder();
    const int n = static_cast<int>(folder.size());
    ReachBanner(run);
    const TextCells screen = ReachFolderWait(run, [&](const TextCells& s) {
        return s.Row(4).compare(0, folder.size(), folder) == 0 ? "" : "row 4 is \"" + s.RowText(4) + "\"";
    });
    // The trailing space is part of the row's text: blue behind it, black after.
    EXPECT_TRUE(screen.HasColours(4, 1, n, 7, 1)) << screen.ColourDump();
    EXPECT_TRUE(screen.HasColours(4, n + 1, TextCells::kColumns - n, 7, 0)) << screen.ColourDump();
    // The scratch file lives in a folder of the run's own while the row waits.
    const auto scratch = ScratchFolderNaming(folder);
    ASSERT_TRUE(scratch) << "no scratch folder naming the work folder during the wait";
    EXPECT_EQ(FolderEntries(*scratch), std::vector<std::string>{"dir.txt"});

    ReachFirstQuestion(run);
    EXPECT_FALSE(std::filesystem::exists(*scratch)) << "still there after the wait: " << *scratch;
    run.Keys(ProgramRun::KeysOf("\n\n" + PointerRun(3) + "\n\n\n\n\n"));
    run.WaitFor("the round's end", AllOf({RowIs(2, "Done!"), RowIs(3, "See 'Game_1.txt' for the pointers")}));
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"Game_1.txt"});
    EXPECT_EQ(ReadFile(folder + "/Game_1.txt"), ReportOf("", "", PointerRunTrackRows(3)));
    // Nothing went to a folder cut short at the comma or the backslash.
    EXPECT_EQ(FolderEntries(folder + "/.."), (std::vector<std::string>{"a,b\\c ", "bin", "console.txt"}));

    run.PressCloseButton();
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(ScratchLeftovers(scratchBefore, folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace wt
