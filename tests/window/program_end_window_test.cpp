// Errors and every way the run ends, in a real window: the error box over
// the screen, Yes and No, the close button, the stop and pause keys, and a
// start without any display.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "program_run.h"
#include "session_steps.h"

namespace wt {
namespace {

TEST(ErrorBoxWindow, LoadWithoutInputFileThenYesTwiceGoesOnWithTheRound) {
    ProgramRun run;
    ReachBanner(run);
    ReachLoadErrorBox(run);
    // Escape and Alt+Enter (the display switch) do nothing in a Yes/No box;
    // Enter presses Yes, which has the focus.
    run.Keys({"Escape", "alt+Return", "Return"});
    run.WaitFor("the box for error 52", AllOf({ErrorBox(52, 68, "Bad file name or number"),
                                               RowIs(1, "Base offset$: 70000")}));
    // A key typed into the box belongs to it and never reaches the answers.
    run.Keys({"7", "Return"});
    run.WaitFor("the round going on, the screen as before the boxes",
                AllOf({RowIs(1, "Base offset$: 70000"), RowIs(2, "Strip amt$: 8000"), RowIs(3, ""),
                       RowIs(4, "Pointers ('X'=Load): X"), RowIs(5, ""),
                       RowIs(6, "Cntr opt (0=dec 1=hex):"), BlankFrom(7), AllColours(7, 1)}));
    run.Keys({"5", "Return"});
    const TextCells after = run.WaitFor("the next question", RowIs(7, "Cntr base (0 or 1):"));
    EXPECT_EQ(after.RowText(6), "Cntr opt (0=dec 1=hex):5");
}

class NoInTheBox : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(NoInTheBox, EndsTheRunAtOnce) {
    ProgramRun run;
    ReachBanner(run);
    ReachLoadErrorBox(run);
    run.Keys(GetParam());
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_TRUE(run.WindowGoneWithin(kPatience));
    EXPECT_EQ(FolderEntries(run.WorkFolder()), std::vector<std::string>{});
    EXPECT_EQ(FolderEntries(run.ProgramFolder()), std::vector<std::string>{"tallocalc"});
}

INSTANTIATE_TEST_SUITE_P(Keys, NoInTheBox,
                         ::testing::Values(std::vector<std::string>{"n"},
                                           std::vector<std::string>{"Tab", "Return"},
                                           std::vector<std::string>{"Right", "space"},
                                           std::vector<std::string>{"Right", "Left", "Right", "Return"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                             std::string name;
                             for (const auto& key : info.param) name += key;
                             return name;
                         });

enum class State { Intro, BannerWait, ShellCommand, FolderWait, Question, ErrorBox };
enum class Ending { CloseButton, Break, CtrlScrollLock };

struct EndCase {
    State state;
    Ending ending;
    const char* name;
};

class EndFrom : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndFrom, ExitsWithZeroAndTheWindowGoes) {
    const EndCase p = GetParam();
    const std::set<std::string> scratchBefore = ScratchFolders();
    ProgramRun run;
    std::optional<std::string> scratch;
    switch (p.state) {
        case State::Intro:
            run.WaitFor("the intro", IntroNumbers());
            break;
        case State::BannerWait:
            ReachBanner(run);
            break;
        case State::ShellCommand: {
            // The command runs right after the banner's key, too briefly to
            // be seen on the screen; the end comes as soon as a new scratch
            // folder shows, during the command or at the wait after it.
            ReachBanner(run);
            run.Keys({"shift"});
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            for (;;) {
                const auto now = ScratchFolders();
                if (std::any_of(now.begin(), now.end(),
                                [&](const std::string& f) { return !scratchBefore.count(f); }))
                    break;
                // A spare key already took it past the wait.
                if (auto screen = run.Capture(); screen && screen->RowText(4) == run.WorkFolder()) break;
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no scratch folder appeared";
                std::this_thread::sleep_for(Millis(2));
            }
            break;
        }
        case State::FolderWait:
            ReachBanner(run);
            ReachFolderWait(run, RowIs(4, run.WorkFolder()));
            scratch = ScratchFolderNaming(run.WorkFolder());
            ASSERT_TRUE(scratch) << "no scratch folder naming the work folder during the wait";
            break;
        case State::Question:
            ReachBanner(run);
            ReachFirstQuestion(run);
            break;
        case State::ErrorBox:
            ReachBanner(run);
            ReachLoadErrorBox(run);
            break;
    }
    switch (p.ending) {
        case Ending::CloseButton:
            run.PressCloseButton();
            break;
        case Ending::Break:  // X reports the Break key as Ctrl with Pause
            run.Keys({"ctrl+Pause"});
            break;
        case Ending::CtrlScrollLock:
            run.Keys({"ctrl+Scroll_Lock"});
            break;
    }
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_TRUE(run.WindowGoneWithin(kPatience));
    EXPECT_EQ(FolderEntries(run.ProgramFolder()), std::vector<std::string>{"tallocalc"});
    // Nothing of the scratch file or its folder stays in /tmp.
    if (scratch) {
        EXPECT_FALSE(std::filesystem::exists(*scratch)) << *scratch;
    }
    EXPECT_EQ(ScratchLeftovers(scratchBefore, run.WorkFolder()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    States, EndFrom,
    ::testing::Values(EndCase{State::Intro, Ending::CloseButton, "IntroClosed"},
                      EndCase{State::BannerWait, Ending::CloseButton, "WaitClosed"},
                      EndCase{State::ShellCommand, Ending::CloseButton, "ShellCommandClosed"},
                      EndCase{State::FolderWait, Ending::CloseButton, "FolderWaitClosed"},
                      EndCase{State::Question, Ending::CloseButton, "QuestionClosed"},
                      EndCase{State::ErrorBox, Ending::CloseButton, "ErrorBoxClosed"},
                      EndCase{State::Intro, Ending::Break, "IntroBreak"},
                      EndCase{State::BannerWait, Ending::Break, "WaitBreak"},
                      EndCase{State::FolderWait, Ending::Break, "FolderWaitBreak"},
                      EndCase{State::Question, Ending::Break, "QuestionBreak"},
                      EndCase{State::ErrorBox, Ending::Break, "ErrorBoxBreak"},
                      EndCase{State::Question, Ending::CtrlScrollLock, "QuestionCtrlScrollLock"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The window system hands over events in bursts; a burst larger than the
// toolkit's event queue must not swallow the close request behind it.
TEST(CloseWindow, RightAfterAFloodOfKeysStillEndsTheRun) {
    ProgramRun run;
    ReachBanner(run);
    ReachFirstQuestion(run);
    std::vector<std::string> flood;
    for (int i = 0; i < 400; ++i) flood.push_back(i % 2 ? "a" : "b");
    run.KeyStorm(flood, 0);
    run.PressCloseButton();
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_TRUE(run.WindowGoneWithin(kPatience));
}

// Each switch of the display mode makes the toolkit throw away the window
// system's pending events; a close request that comes while switches are
// still being made must end the run all the same.
TEST(CloseWindow, WhileTheDisplayModeIsSwitchingStillEndsTheRun) {
    for (int attempt = 0; attempt < 5 && !HasFailure(); ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
        ProgramRun run;
        ReachBanner(run);
        ReachFirstQuestion(run);
        // The switches take about a third of a second; the request comes
        // at a different point of them each time.
        run.KeyStorm(std::vector<std::string>(12, "alt+Return"), 0);
        std::this_thread::sleep_for(Millis(20 + 45 * attempt));
        run.PressCloseButton();
        EXPECT_EQ(run.WaitForExit(), 0);
        EXPECT_TRUE(run.WindowGoneWithin(kPatience));
    }
}

TEST(PauseWindow, HoldsTheRunAndTheKeyThatEndsItIsUsedUp) {
    ProgramRun run;
    run.WaitFor("the intro", IntroNumbers());
    run.Keys({"Pause"});
    const TextCells held = run.WaitFor("the intro to stand still", Steady(Millis(400)));
    run.Keys({"a"});
    // The intro goes on: "a" ended the pause and did not reach the intro's poll.
    TextCells moving = run.WaitFor("the intro to go on", DifferentFrom(held));
    for (int i = 0; i < 3; ++i) moving = run.WaitFor("the intro to keep going", DifferentFrom(moving));

    run.Keys({"space"});
    run.PressUntil("shift", "the banner", Banner());
    ReachFirstQuestion(run);
    run.Keys({"Pause", "a", "7", "Return"});
    run.WaitFor("the second question", AllOf({RowIs(1, "Base offset$: 7"), RowIs(2, "Strip amt$:")}));
}

TEST(StartWindow, WithoutADisplayExitsWith100AndSaysWhy) {
    ProgramRun run(ProgramRun::Options{.withDisplay = false});
    EXPECT_EQ(run.WaitForExit(), 100);
    const std::string errors = ReadFile(run.ProgramFolder() + "/stderr.txt");
    EXPECT_EQ(errors.rfind("Unable to init SDL: ", 0), 0u) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
    // Nothing drawn as text art on the output instead.
    EXPECT_EQ(FolderEntries(run.ProgramFolder()), (std::vector<std::string>{"stderr.txt", "tallocalc"}));
    EXPECT_EQ(ReadFile(run.WorkFolder() + "/../console.txt"), "");
}

}  // namespace
}  // namespace wt
