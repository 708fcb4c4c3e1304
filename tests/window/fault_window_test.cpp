// Faults through the real program: Input.txt that cannot be read, a work
// folder that cannot be written, a disk that runs full, no sound device.
// The cases that need another user or a mount of their own run as root and
// are skipped, with the reason, otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "program_run.h"
#include "session_steps.h"

namespace wt {
namespace {

namespace fs = std::filesystem;

struct LoadCase {
    const char* name;
    bool unprivileged;
    void (*prepare)(const std::string& work);
};

class InputFileUnreadable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(InputFileUnreadable, IsRefusedWith70AtItsOpenAndTheRoundGoesOn) {
    const LoadCase& c = GetParam();
    if (c.unprivileged)
        if (const std::string why = WhyNoUnprivilegedUser(); !why.empty()) GTEST_SKIP() << why;
    ProgramRun run(ProgramRun::Options{.asUnprivilegedUser = c.unprivileged});
    c.prepare(run.WorkFolder());
    ReachBanner(run);
    AskToLoad(run);
    run.WaitFor("the box for error 70", AllOf({ErrorBox(70, 67, "Permission denied"),
                                               RowIs(4, "Pointers ('X'=Load): X")}));
    run.Keys({"Return"});
    run.WaitFor("the box for error 52", ErrorBox(52, 68, "Bad file name or number"));
    run.Keys({"Return"});
    run.WaitFor("the round going on", AllOf({RowIs(4, "Pointers ('X'=Load): X"), RowIs(5, ""),
                                             RowIs(6, "Cntr opt (0=dec 1=hex):"), BlankFrom(7)}));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, InputFileUnreadable,
    ::testing::Values(
        LoadCase{"AFolder", false,
                 [](const std::string& work) { fs::create_directory(work + "/Input.txt"); }},
        LoadCase{"WithoutReadPermission", true,
                 [](const std::string& work) {
                     // Root's, readable by root alone.
                     WriteText(work + "/Input.txt", "80128A409F00\r\n");
                     fs::permissions(work + "/Input.txt", fs::perms::owner_read | fs::perms::owner_write);
                 }}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(ReadOnlyWorkFolder, EveryReportStatementFailsAndTheRoundStillEnds) {
    if (const std::string why = WhyNoUnprivilegedUser(); !why.empty()) GTEST_SKIP() << why;
    ProgramRun run(ProgramRun::Options{.asUnprivilegedUser = true});
    // Back to root: the program's user may read the folder but not write in it.
    ASSERT_EQ(chown(run.WorkFolder().c_str(), 0, 0), 0);
    ReachBanner(run);
    ReachFirstQuestion(run);
    // Two pointers: one track row.
    auto keys = ProgramRun::KeysOf("\n\n" + PointerRun(2) + "\n\n\n\n\n");
    run.Keys(keys);

    run.WaitFor("the box for the report's open",
                AllOf({ErrorBox(70, 155, "Permission denied"), RowIs(1, "Calculating...")}));
    // Every statement that writes finds file 1 not open.
    std::vector<int> lines;
    for (int line = 156; line <= 166; ++line) lines.push_back(line);
    for (int line : {168, 169, 194, 197}) lines.push_back(line);
    for (int line : lines) {
        run.Keys({"Return"});
        run.WaitFor("the box for error 52 at line " + std::to_string(line),
                    ErrorBox(52, line, "Bad file name or number"));
    }
    run.Keys({"Return"});
    run.WaitFor("the round's end", AllOf({RowIs(1, "Calculating..."), RowIs(2, "Done!"),
                                          RowIs(3, "See 'Game_1.txt' for the pointers"),
                                          BlankFrom(4)}));
    EXPECT_EQ(FolderEntries(run.WorkFolder()), std::vector<std::string>{});
    run.PressCloseButton();
    EXPECT_EQ(run.WaitForExit(), 0);
}

TEST(FullDisk, ReportFailsWith75AndKeepsEveryByteWrittenBeforeIt) {
    if (const std::string why = WhyNoSmallFileSystem(); !why.empty()) GTEST_SKIP() << why;
    const std::set<std::string> scratchBefore = ScratchFolders();
    // Far more report than room: the pointers take a quarter, the report
    // would need about four times the whole.
    constexpr size_t kRoom = 64 * 1024;
    constexpr int kPointers = 4096;
    ProgramRun run(ProgramRun::Options{.workFolderBytes = kRoom});
    WriteText(run.WorkFolder() + "/Input.txt", PointerRun(kPointers) + "\r\n");
    ReachBanner(run);
    AskToLoad(run);
    run.WaitFor("the first number question", RowIs(6, "Cntr opt (0=dec 1=hex):"));
    run.Keys({"Return", "Return", "Return", "Return"});
    run.WaitFor("the box for error 75", ErrorBox(75, 194, "Path/File access error"));

    const std::string expected = ReportOf("", "", PointerRunTrackRows(kPointers));
    const std::string path = run.WorkFolder() + "/Game_1.txt";
    const std::string written = ReadFile(path);
    ASSERT_GT(written.size(), 0u);
    ASSERT_LT(written.size(), expected.size());
    EXPECT_TRUE(expected.compare(0, written.size(), written) == 0)
        << "not the start of the report; first difference at byte "
        << std::mismatch(written.begin(), written.end(), expected.begin()).first - written.begin();
    // Not a byte held back: the report took every byte there was room for.
    struct statvfs room {};
    ASSERT_EQ(statvfs(run.WorkFolder().c_str(), &room), 0);
    EXPECT_EQ(room.f_bavail, 0u) << "free blocks left while the report failed";

    // Closed during the box: the report stays as it was, and nothing is lost.
    run.PressCloseButton();
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_TRUE(ReadFile(path) == written) << "the report changed after the fault";
    EXPECT_EQ(FolderEntries(run.WorkFolder()), (std::vector<std::string>{"Game_1.txt", "Input.txt"}));
    EXPECT_EQ(ScratchLeftovers(scratchBefore, run.WorkFolder()), std::vector<std::string>{});
}

struct SoundCase {
    const char* name;
    std::map<std::string, std::string> set;
    std::vector<std::string> unset;
};

class BellWithoutDevice : public ::testing::TestWithParam<SoundCase> {};

// Ctrl+G in an answer rings the bell; without a sound device the run goes
// on and nothing is said about it.
TEST_P(BellWithoutDevice, InAnAnswerLeavesNoTraceAndTheRunGoesOn) {
    const SoundCase& c = GetParam();
    ProgramRun run(ProgramRun::Options{.setEnvironment = c.set, .unsetEnvironment = c.unset});
    ReachBanner(run);
    ReachFirstQuestion(run);
    run.Keys({"1", "ctrl+g", "2", "ctrl+g", "Return"});
    run.WaitFor("the next question", AllOf({RowIs(1, "Base offset$: 12"), RowIs(2, "Strip amt$:")}));
    run.Keys({"3", "Return"});
    run.WaitFor("the question after", AllOf({RowIs(2, "Strip amt$: 3"), RowIs(4, "Pointers ('X'=Load):")}));
    run.PressCloseButton();
    EXPECT_EQ(run.WaitForExit(), 0);
    // Empty stderr.txt and stdout.txt are removed at the end.
    EXPECT_EQ(FolderEntries(run.ProgramFolder()), std::vector<std::string>{"tallocalc"});
    EXPECT_EQ(ReadFile(run.ProgramFolder() + "/stderr.txt"), "");
    EXPECT_EQ(ReadFile(run.WorkFolder() + "/../console.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, BellWithoutDevice,
    ::testing::Values(SoundCase{"DefaultDevice", {}, {"SDL_AUDIODRIVER", "AUDIODEV"}},
                      SoundCase{"NoSuchDriver", {{"SDL_AUDIODRIVER", "nosuchdriver"}}, {}},
                      SoundCase{"DummyDriver", {{"SDL_AUDIODRIVER", "dummy"}}, {}}),
    [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

// The bell does reach the sound device when there is one: a device that
// writes to a file hears the tone.
TEST(BellOnADevice, IsHeardByADeviceThatWritesToAFile) {
    // The device writes a buffer every 20 ms, silence included, for as long
    // as it is open: only the file's start is read, and the file goes with
    // the run's folder.
    ProgramRun run(ProgramRun::Options{.setEnvironment = {{"SDL_AUDIODRIVER", "disk"},
                                                          {"SDL_DISKAUDIODELAY", "20"}}});
    const std::string sound = run.WorkFolder() + "/sdlaudio.raw";
    ReachBanner(run);
    ReachFirstQuestion(run);
    run.Keys({"ctrl+g"});
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    bool heard = false;
    while (!heard && std::chrono::steady_clock::now() < deadline) {
        std::string samples(1 << 20, '\0');
        std::ifstream in(sound, std::ios::binary);
        in.read(samples.data(), static_cast<std::streamsize>(samples.size()));
        samples.resize(static_cast<size_t>(in.gcount()));
        heard = std::any_of(samples.begin(), samples.end(), [](char b) { return b != 0; });
        if (!heard) std::this_thread::sleep_for(Millis(50));
    }
    EXPECT_TRUE(heard) << "no tone in " << sound;
    run.PressCloseButton();
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(FolderEntries(run.ProgramFolder()), std::vector<std::string>{"tallocalc"});
}

}  // namespace
}  // namespace wt
