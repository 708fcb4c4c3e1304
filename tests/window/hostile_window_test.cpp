// Hostile and unlucky surroundings, through the real program: files that
// are no files, a work folder that is gone or holds a line break in its
// name, a link planted as a report, a report that cannot be finished,
// stray signals, and stream files that cannot be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "program_run.h"
#include "session_steps.h"

namespace wt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Peak resident memory of a process in kB (VmHWM), or -1.
long PeakKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Whether a thread of the process is inside system call nr.
bool ThreadInSystemCall(pid_t pid, long nr) {
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream in(task.path() / "syscall");
        long number = -1;
        if (in >> number && number == nr) return true;
    }
    return false;
}

// Until a thread of the program has sat in system call nr for a while.
void AwaitStuckIn(ProgramRun& run, long nr, const std::string& what) {
    const auto deadline = Clock::now() + kPatience;
    int seen = 0;
    while (seen < 5) {
        seen = ThreadInSystemCall(run.Pid(), nr) ? seen + 1 : 0;
        ASSERT_LT(Clock::now(), deadline) << "the program never got stuck in " << what;
        ASSERT_TRUE(run.Running()) << "the program ended";
        std::this_thread::sleep_for(Millis(40));
    }
}

std::string ReadAllFrom(int fd) {
    std::string bytes;
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
    return bytes;
}

// ------------------------------------------------------------ Input.txt

struct NoFileCase {
    const char* name;
    void (*make)(const std::string& path);
};

class InputThatIsNoFile : public ::testing::TestWithParam<NoFileCase> {};

TEST_P(InputThatIsNoFile, IsRefusedWith68AtItsOpenAtOnceAndTheRoundGoesOn) {
    ProgramRun run;
    GetParam().make(run.WorkFolder() + "/Input.txt");
    ReachBanner(run);
    AskToLoad(run);
    run.WaitFor("the box for error 68", AllOf({ErrorBox(68, 67, "Device unavailable"),
                                               RowIs(4, "Pointers ('X'=Load): X")}));
    const long peakKb = PeakKb(run.Pid());
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 100 * 1024) << "kB: something was read after all";
    run.Keys({"Return"});
    run.WaitFor("the box for error 52", ErrorBox(52, 68, "Bad file name or number"));
    run.Keys({"Return"});
    run.WaitFor("the round going on", AllOf({RowIs(4, "Pointers ('X'=Load): X"),
                                             RowIs(6, "Cntr opt (0=dec 1=hex):")}));
    run.PressCloseButton();
    EXPECT_EQ(run.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InputThatIsNoFile,
    ::testing::Values(
        NoFileCase{"FifoWithoutWriter",
                   [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
        NoFileCase{"LinkToDevZero",
                   [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }}),
    [](const ::testing::TestParamInfo<NoFileCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ the work folder

TEST(RemovedWorkFolder, RoundFailsItsOpensAndWritesNothingAnywhere) {
    const bool rootHadReport = fs::exists("/Game_1.txt");
    ProgramRun run;
    // The program's current folder goes: pwd finds no folder.
    fs::remove(run.WorkFolder());
    ReachBanner(run);
    AskToLoad(run);
    run.WaitFor("the box for Input.txt", ErrorBox(76, 67, "Path not found"));
    run.Keys({"Return"});
    run.WaitFor("the box for error 52", ErrorBox(52, 68, "Bad file name or number"));
    run.Keys({"Return"});
    run.WaitFor("the first number question", RowIs(6, "Cntr opt (0=dec 1=hex):"));
    run.Keys({"Return", "Return", "Return", "Return"});
    // "X" is one character, which finds no slot.
    run.WaitFor("the box for the pointers", ErrorBox(9, 223, "Subscript out of range"));
    run.Keys({"Return"});
    run.WaitFor("the box for the report", ErrorBox(76, 155, "Path not found"));
    run.Keys({"n"});
    EXPECT_EQ(run.WaitForExit(), 0);
    if (!rootHadReport) {
        EXPECT_FALSE(fs::exists("/Game_1.txt")) << "a report in the root";
    }
    EXPECT_EQ(FolderEntries(run.ProgramFolder() + "/.."), (std::vector<std::string>{"bin", "console.txt"}));
}

TEST(FolderWithALineBreak, IsKeptWholeAndItsOwnFilesAreReadAndWritten) {
    const std::set<std::string> scratchBefore = ScratchFolders();
    ProgramRun run(ProgramRun::Options{.workFolderName = "a\nb"});
    const std::string folder = run.WorkFolder();
    // ".../a", where a folder text cut at the line break would lead.
    const std::string cut = folder.substr(0, folder.size() - 2);
    fs::create_directory(cut);
    WriteText(cut + "/Input.txt", PointerRun(2) + "\r\n");
    WriteText(folder + "/Input.txt", PointerRun(3) + "\r\n");
    ReachBanner(run);
    // The line break ends the row, as it does in any printed text.
    ReachFolderWait(run, AllOf({RowIs(4, cut), RowIs(5, "b")}));
    AskToLoad(run);
    run.WaitFor("the first number question", RowIs(6, "Cntr opt (0=dec 1=hex):"));
    run.Keys({"Return", "Return", "Return", "Return"});
    run.WaitFor("the round's end", AllOf({RowIs(2, "Done!"), RowIs(3, "See 'Game_1.txt' for the pointers")}));
    EXPECT_EQ(ReadFile(folder + "/Game_1.txt"), ReportOf("", "", PointerRunTrackRows(3)));
    EXPECT_EQ(FolderEntries(cut), std::vector<std::string>{"Input.txt"});
    run.PressCloseButton();
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(ScratchLeftovers(scratchBefore, folder), std::vector<std::string>{});
}

// ------------------------------------------------------------ the report

struct LinkCase {
    const char* name;
    bool dangling;
};

class ReportNameIsALink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ReportNameIsALink, IsRefusedWith70AtItsOpenAndItsTargetIsUntouched) {
    ProgramRun run;
    const std::string target = run.WorkFolder() + "/../target.txt";
    const std::string link = run.WorkFolder() + "/Game_1.txt";
    if (!GetParam().dangling) WriteText(target, "someone else's file\n");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ReachBanner(run);
    ReachFirstQuestion(run);
    run.Keys(ProgramRun::KeysOf("\n\n" + PointerRun(2) + "\n\n\n\n\n"));
    run.WaitFor("the box for the report's open",
                AllOf({ErrorBox(70, 155, "Permission denied"), RowIs(1, "Calculating...")}));
    run.Keys({"n"});
    EXPECT_EQ(run.WaitForExit(), 0);
    if (GetParam().dangling) {
        EXPECT_FALSE(fs::exists(target)) << "the link's target was made";
    } else {
        EXPECT_EQ(ReadFile(target), "someone else's file\n");
    }
    EXPECT_TRUE(fs::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(Links, ReportNameIsALink,
                         ::testing::Values(LinkCase{"ToAFile", false}, LinkCase{"Dangling", true}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------------ a stuck program thread

enum class StuckIn { Open, Write };
enum class StuckEnding { CloseButton, Sigterm, Break };

struct StuckCase {
    const char* name;
    StuckIn stuck;
    StuckEnding ending;
};

class StuckProgramThread : public ::testing::TestWithParam<StuckCase> {};

// Game_1.txt is a FIFO: without a reader the report's open waits for one;
// with a reader that never reads, the report fills the pipe and a write
// waits. Neither ever returns, and the run must still end: the window's
// side gives the stuck thread 2 seconds, then ends the run without it.
TEST_P(StuckProgramThread, EndsTheRunWithoutItAndKeepsTheReportsBytes) {
    const StuckCase& c = GetParam();
    const std::set<std::string> scratchBefore = ScratchFolders();
    ProgramRun run;
    const std::string report = run.WorkFolder() + "/Game_1.txt";
    ASSERT_EQ(mkfifo(report.c_str(), 0644), 0);
    int reader = -1;
    if (c.stuck == StuckIn::Write) {
        reader = open(report.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    }
    // A report several times the pipe's size.
    constexpr int kPointers = 4096;
    WriteText(run.WorkFolder() + "/Input.txt", PointerRun(kPointers) + "\r\n");
    ReachBanner(run);
    AskToLoad(run);
    run.WaitFor("the first number question", RowIs(6, "Cntr opt (0=dec 1=hex):"));
    run.Keys({"Return", "Return", "Return", "Return"});
    run.WaitFor("the calculation", RowIs(1, "Calculating..."));
    if (c.stuck == StuckIn::Open) {
        ASSERT_NO_FATAL_FAILURE(AwaitStuckIn(run, SYS_openat, "the report's open"));
    } else {
        ASSERT_NO_FATAL_FAILURE(AwaitStuckIn(run, SYS_write, "a write of the report"));
    }

    const auto asked = Clock::now();
    switch (c.ending) {
        case StuckEnding::CloseButton:
            run.PressCloseButton();
            break;
        case StuckEnding::Sigterm:
            ASSERT_EQ(kill(run.Pid(), SIGTERM), 0);
            break;
        case StuckEnding::Break:
            run.Keys({"ctrl+Pause"});
            break;
    }
    // However long a busy machine takes, the end must be the orderly one.
    EXPECT_EQ(run.WaitForExit(), 0);
    // Not before the grace ran out: an earlier end would mean the thread
    // came back, and the run ended with it rather than without it.
    EXPECT_GE(Clock::now() - asked, Millis(2000)) << "ended before the stuck thread's grace ran out";
    EXPECT_TRUE(run.WindowGoneWithin(kPatience));
    EXPECT_EQ(FolderEntries(run.ProgramFolder()), std::vector<std::string>{"tallocalc"});
    EXPECT_EQ(ScratchLeftovers(scratchBefore, run.WorkFolder()), std::vector<std::string>{});

    // The report is still the FIFO the run found there.
    EXPECT_TRUE(fs::is_fifo(report)) << report;
    if (reader >= 0) {
        // Every byte written before the stuck write is there, in order.
        const std::string written = ReadAllFrom(reader);
        close(reader);
        const std::string expected = ReportOf("", "", PointerRunTrackRows(kPointers));
        EXPECT_GE(written.size(), 4096u);
        EXPECT_LT(written.size(), expected.size());
        EXPECT_TRUE(expected.compare(0, written.size(), written) == 0) << "not the start of the report";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StuckProgramThread,
    ::testing::Values(StuckCase{"InOpenClosed", StuckIn::Open, StuckEnding::CloseButton},
                      StuckCase{"InWriteTerminated", StuckIn::Write, StuckEnding::Sigterm},
                      StuckCase{"InWriteBreak", StuckIn::Write, StuckEnding::Break}),
    [](const ::testing::TestParamInfo<StuckCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ signals and streams

TEST(StraySignal, SigpipeLeavesTheRunGoingOn) {
    const std::set<std::string> scratchBefore = ScratchFolders();
    ProgramRun run;
    ReachBanner(run);
    ReachFirstQuestion(run);
    ASSERT_EQ(kill(run.Pid(), SIGPIPE), 0);
    run.Keys(ProgramRun::KeysOf("\n\n" + PointerRun(3) + "\n\n\n\n\n"));
    run.WaitFor("the round's end", AllOf({RowIs(2, "Done!"), RowIs(3, "See 'Game_1.txt' for the pointers")}));
    EXPECT_EQ(ReadFile(run.WorkFolder() + "/Game_1.txt"), ReportOf("", "", PointerRunTrackRows(3)));
    run.PressCloseButton();
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(FolderEntries(run.ProgramFolder()), std::vector<std::string>{"tallocalc"});
    EXPECT_EQ(ScratchLeftovers(scratchBefore, run.WorkFolder()), std::vector<std::string>{});
}

struct StreamCase {
    const char* name;
    bool unprivileged;
    void (*prepare)(const std::string& programFolder);
};

class StreamFileUnavailable : public ::testing::TestWithParam<StreamCase> {};

// stderr.txt cannot be opened although its folder may be written: the
// start-up message goes to the process's own error stream instead.
TEST_P(StreamFileUnavailable, LeavesTheStartUpMessageOnTheProcesssOwnStream) {
    const StreamCase& c = GetParam();
    if (c.unprivileged)
        if (const std::string why = WhyNoUnprivilegedUser(); !why.empty()) GTEST_SKIP() << why;
    ProgramRun run(ProgramRun::Options{
        .withDisplay = false, .asUnprivilegedUser = c.unprivileged, .beforeStart = c.prepare});
    EXPECT_EQ(run.WaitForExit(), 100);
    const std::string console = ReadFile(run.WorkFolder() + "/../console.txt");
    EXPECT_EQ(console.rfind("Unable to init SDL: ", 0), 0u) << console;
    // The empty stdout.txt went at the end; stderr.txt is as it was.
    EXPECT_EQ(FolderEntries(run.ProgramFolder()), (std::vector<std::string>{"stderr.txt", "tallocalc"}));
    const std::string stderrFile = run.ProgramFolder() + "/stderr.txt";
    if (!fs::is_directory(stderrFile)) {
        EXPECT_EQ(ReadFile(stderrFile), "root's words\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, StreamFileUnavailable,
    ::testing::Values(
        StreamCase{"AFolderOfThatName", false,
                   [](const std::string& bin) { fs::create_directory(bin + "/stderr.txt"); }},
        StreamCase{"ReadOnlyFileOfAnotherUser", true,
                   [](const std::string& bin) {
                       WriteText(bin + "/stderr.txt", "root's words\n");
                       fs::permissions(bin + "/stderr.txt", fs::perms::owner_read | fs::perms::owner_write |
                                                                fs::perms::group_read | fs::perms::others_read);
                   }}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wt
