// Finding the working folder through the shell, with real folders and
// a real shell.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "calc/calc_state.h"
#include "console/console.h"
#include "console/headless_host.h"
#include "report/file_ops.h"
#include "session/session.h"
#include "session/work_folder.h"
#include "test_folder.h"

namespace tc {

// Lets gtest print a dialog in failure messages as its error and line, for example "#52 at 139".
void PrintTo(const HeadlessHost::Dialog& d, std::ostream* os) {
    *os << "#" << d.error << " at " << d.line;
}

namespace {

namespace fs = std::filesystem;

class WorkFolderTest : public ::testing::Test {
protected:
    // Makes folder both the current folder and PWD (the final 1 overwrites any PWD already set),
    // then runs FindWorkFolder inside the host and gives its result.
    std::string Discover(const fs::path& folder) {
        fs::current_path(folder);
        ::setenv("PWD", folder.c_str(), 1);
        std::string result;
        host.Key(KeyPress{kKeyLeftShift, kModLeftShift, 0});
        host.Run([&] { result = FindWorkFolder(); });
        return result;
    }
    HeadlessHost host;
    // Declared after host, so it is destroyed first: files are closed and the folder removed while
    // the host still exists. base_ needs it built first.
    TestFolder testFolder_{"tallocalc-folder"};
    const fs::path base_ = testFolder_.Path();
};

TEST_F(WorkFolderTest, GivesTheFolderTheProgramWasStartedIn) {
    Session().UseSharedFolder = 1;
    EXPECT_EQ(base_.string(), Discover(base_));
    EXPECT_TRUE(host.Dialogs().empty());
    std::string shown = Screen().DumpText().substr(0, 80);
    // Drops trailing spaces. On an all-blank row, find_last_not_of gives npos, npos + 1 wraps to
    // 0, and the whole text is erased.
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(base_.string(), shown) << "printed under the banner";
}

TEST_F(WorkFolderTest, OddFolderNamesComeBackWhole) {
    Session().UseSharedFolder = 1;
    // Each name holds a character that field splitting, quoting or line reading could cut or
    // change. The result must still equal the full path.
    for (const char* name : {"a,b", "back\\slash", "trailing ", "  leading", "\"quoted\"",
                             "line\nbreak", "crlf\r\ninside", "ends in a line break\n"}) {
        const fs::path folder = base_ / name;
        fs::create_directory(folder);
        EXPECT_EQ(folder.string(), Discover(folder)) << name;
    }
    EXPECT_TRUE(host.Dialogs().empty());
}

TEST_F(WorkFolderTest, LeavesNothingBehindInTheScratchArea) {
    Session().UseSharedFolder = 1;
    Discover(base_);
    EXPECT_EQ("", ScratchFolder());
}

TEST_F(WorkFolderTest, ClosingTheWindowDuringTheWaitStillRemovesTheScratchFolder) {
    Session().UseSharedFolder = 1;
    fs::current_path(base_);
    // The window is closed before the run starts. The test expects Run to end inside
    // FindWorkFolder's wait, and the scratch folder to last until the end hooks run.
    host.Close();
    std::string scratch;
    const bool ended = host.Run([&] { FindWorkFolder(); });
    EXPECT_TRUE(ended);
    scratch = ScratchFolder();
    ASSERT_NE("", scratch);
    EXPECT_TRUE(fs::exists(scratch)) << "the run ended inside the wait";
    RunEndHooks();
    EXPECT_FALSE(fs::exists(scratch));
}

TEST_F(WorkFolderTest, CurrentFolderScratchFileReadsItsFirstLineAndIsDeleted) {
    Session().UseSharedFolder = 0;
    // With UseSharedFolder 0 the answer comes from dir.txt in the current folder. Its CR LF ending
    // is dropped and the file is removed afterwards.
    std::ofstream(base_ / "dir.txt", std::ios::binary) << "left over, from before\r\n";
    EXPECT_EQ("left over, from before", Discover(base_));
    EXPECT_FALSE(fs::exists(base_ / "dir.txt"));
    EXPECT_TRUE(host.Dialogs().empty());
}

TEST_F(WorkFolderTest, AnEmptyFirstLineGivesTheEmptyFolder) {
    Session().UseSharedFolder = 0;
    std::ofstream(base_ / "dir.txt", std::ios::binary) << "\r\n";
    EXPECT_EQ("", Discover(base_));
    EXPECT_TRUE(host.Dialogs().empty());
}

TEST_F(WorkFolderTest, AScratchFileThatCannotBeWrittenShowsTheFileErrors) {
    Session().UseSharedFolder = 0;
    const fs::path readOnly = base_ / "ro";
    fs::create_directory(readOnly);
    // A folder named dir.txt: the shell cannot append to it, and opening
    // it as a file is refused.
    fs::create_directory(readOnly / "dir.txt");
    EXPECT_EQ("", Discover(readOnly));
    // Dialogs are compared in order, each as error and line: 70 at 133, 52 at 139, 53 at 144.
    const std::vector<HeadlessHost::Dialog> expected = {{70, 133}, {52, 139}, {53, 144}};
    EXPECT_EQ(expected, host.Dialogs());
}

}  // namespace
}  // namespace tc
