/*
 * Checks the runtime's error handling through a ScriptHost installed as the console host. Each
 * fixture builds one, which resets the runtime and registers itself, and its destructor
 * unregisters it. RaiseError leaves an error pending until StatementCheck shows one dialog for
 * that statement's line. The dialog's answer either goes on or ends the program by throwing
 * ProgramEnded, which Run catches. Critical numbers bypass the pending step and reach the host's
 * Critical, and the tests also cover the error texts, Cond and the run-end hooks.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace tc {
namespace {

using Dialog = std::pair<int, int>;  // error, line

// Thrown by ScriptHost::Critical, which is noreturn, so a test can catch it and read the number
// that reached the critical box.
struct CriticalEnd {
    int number;
};

// A host with no display: it notes the dialogs and answers them from a
// list (Yes once the list is used up), and stands in for the event side
// when the program asks to end.
class ScriptHost final : public ConsoleHost {
public:
    // ResetRuntime runs before the host is registered, so state left by an earlier test in the
    // same process does not carry into this one.
    ScriptHost() {
        ResetRuntime();
        SetHost(this);
    }
    // Unregisters so the runtime is not left pointing at a destroyed host.
    ~ScriptHost() override { SetHost(nullptr); }

    // Answers are used in the order queued; returning the host lets calls chain, as in
    // Answer(true).Answer(false).
    ScriptHost& Answer(bool yes) {
        answers_.push_back(yes);
        return *this;
    }
    // Runs body as the program thread would; true when it ended the program.
    bool Run(const std::function<void()>& body) {
        // Only ProgramEnded counts as the program ending; any other exception, such as
        // CriticalEnd, passes through to the test.
        try {
            body();
        } catch (const ProgramEnded&) {
            return true;
        }
        return false;
    }
    const std::vector<Dialog>& Dialogs() const { return dialogs_; }
    int Sleeps() const { return sleeps_; }

    // Plays the event side: once closeRequested is set, the next sleep calls RequestStop, so a
    // program waiting to end can finish.
    void Sleep(int) override {
        ++sleeps_;
        if (Flags().closeRequested.load()) RequestStop();
    }
    // With no scripted answer left it answers Yes, so tests that queue nothing go on after every
    // dialog.
    bool AskContinue(int error, int line) override {
        dialogs_.emplace_back(error, line);
        if (answers_.empty()) return true;
        const bool yes = answers_.front();
        answers_.pop_front();
        return yes;
    }
    [[noreturn]] void Critical(int number) override { throw CriticalEnd{number}; }
    void Tone(double, int) override {}
    void SetTitle(const std::string&) override {}

private:
    std::deque<bool> answers_;
    std::vector<Dialog> dialogs_;
    int sleeps_ = 0;
};

// Numbers without a text of their own, 0 among them, give the generic text.
TEST(ErrorWords, KnownAndUnknownNumbers) {
    const std::pair<int, const char*> cases[] = {
        {5, "Illegal function call"}, {6, "Overflow"},
        {9, "Subscript out of range"}, {52, "Bad file name or number"},
        {53, "File not found"},       {62, "Input past end of file"},
        {75, "Path/File access error"}, {76, "Path not found"},
        {258, "Invalid handle"},      {15, "Unprintable error"},
        {60, "Unprintable error"},    {100, "Unprintable error"},
        {0, "Unprintable error"},
    };
    for (const auto& [number, words] : cases) EXPECT_STREQ(words, ErrorWords(number)) << number;
}

TEST(CriticalErrors, CaptionsAndTexts) {
    EXPECT_EQ("Critical Error", CriticalCaption(256));
    EXPECT_EQ("Out of stack space", CriticalText(256));
    EXPECT_EQ("Critical Error #1", CriticalCaption(257));
    EXPECT_EQ("Critical Error #2", CriticalCaption(502));
    EXPECT_EQ("Critical Error #17", CriticalCaption(517));
    EXPECT_EQ("Out of memory", CriticalText(516));
    // 501 and 518 lie just outside the 502 to 517 numbers used above, and neither counts as
    // critical.
    EXPECT_FALSE(IsCriticalError(501));
    EXPECT_FALSE(IsCriticalError(518));
}

class StatementCheckTest : public ::testing::Test {
protected:
    ScriptHost host;
};

// The 52 raised after 53 does not replace it, and the check that shows 53 also clears it, so the
// check at 68 shows nothing.
TEST_F(StatementCheckTest, TheFirstErrorOfAStatementIsTheOneShown) {
    host.Run([] {
        RaiseError(53);
        RaiseError(52);
        StatementCheck(67);
        StatementCheck(68);  // nothing pending any more
    });
    EXPECT_EQ(std::vector<Dialog>({{53, 67}}), host.Dialogs());
    EXPECT_EQ(0, PendingError());
}

TEST_F(StatementCheckTest, ZeroAndNegativeNumbersBecomeIllegalFunctionCall) {
    for (int n : {0, -3}) {
        // Reset between cases because a pending error is not replaced by a later one.
        ResetRuntime();
        RaiseError(n);
        EXPECT_EQ(5, PendingError()) << n;
    }
}

TEST_F(StatementCheckTest, YesGoesOnWithTheNextStatementNoEndsTheProgram) {
    host.Answer(true).Answer(false);
    std::vector<int> ran;
    const bool ended = host.Run([&] {
        RaiseError(53);
        StatementCheck(67);
        ran.push_back(68);
        RaiseError(52);
        StatementCheck(68);
        ran.push_back(69);
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(std::vector<int>({68}), ran);
    EXPECT_EQ(std::vector<Dialog>({{53, 67}, {52, 68}}), host.Dialogs());
}

TEST_F(StatementCheckTest, ACheckWithNothingPendingDoesNothing) {
    host.Run([] {
        for (int line = 1; line < 100; ++line) StatementCheck(line);
    });
    EXPECT_TRUE(host.Dialogs().empty());
    // No pending error means no dialog and no sleep.
    EXPECT_EQ(0, host.Sleeps());
}

TEST_F(StatementCheckTest, AConditionThatRaisedAnErrorCountsAsSatisfied) {
    EXPECT_FALSE(Cond(false));
    // With an error pending, Cond returns true even for a false condition.
    RaiseError(6);
    EXPECT_TRUE(Cond(false));
}

TEST_F(StatementCheckTest, EndProgramWaitsForTheEventSideToStop) {
    // EndProgram sets closeRequested, the host's Sleep answers with a stop request, and only then
    // does the program end through ProgramEnded.
    const bool ended = host.Run([] { EndProgram(); });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(Flags().closeRequested.load());
    EXPECT_TRUE(Flags().stopRequested.load());
}

TEST_F(StatementCheckTest, CriticalNumbersGoStraightToTheCriticalBox) {
    // Runs outside host.Run, so the CriticalEnd thrown from inside RaiseError reaches this catch
    // and FAIL is never reached.
    try {
        RaiseError(516);
        FAIL() << "a critical error returned";
    } catch (const CriticalEnd& e) {
        EXPECT_EQ(516, e.number);
    }
    EXPECT_EQ(0, PendingError());
}

TEST_F(StatementCheckTest, RunEndHooksRunOnceInReverseOrder) {
    // The hooks capture nothing, so order is a static they can reach; it is cleared first because
    // it outlives the test. The second RunEndHooks adds nothing, so each hook runs once, the last
    // registered first.
    static std::string order;
    order.clear();
    AtRunEnd([] { order += "a"; });
    AtRunEnd([] { order += "b"; });
    RunEndHooks();
    RunEndHooks();
    EXPECT_EQ("ba", order);
}

}  // namespace
}  // namespace tc
