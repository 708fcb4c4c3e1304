// The progress line: on a terminal only, after its delay, rewritten in
// place and wiped out at the end.
#include "batch/progress.h"

#include <signal.h>
#include <sys/wait.h>

#include <atomic>

#include <gtest/gtest.h>

#include "output/temp_files.h"
#include "terminal.h"

namespace tc::test {
namespace {

// What the terminal shows until it holds want (or a long time passes,
// which only a fault makes happen).
std::string ReadUntil(Terminal& t, const std::string& want) {
    std::string got;
    for (int k = 0; k < 200 && got.find(want) == std::string::npos; ++k) got += t.Read(50);
    return got;
}

// Paced by hand: the delays are an hour, so only ShowNow shows the line.
TEST(ProgressLine, OnATerminalRewrittenInPlaceAndWipedOut) {
    Terminal t;
    ASSERT_FALSE(t.slave.empty());
    const int fd = open(t.slave.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    std::atomic<int> step{0};
    {
        ProgressLine line([&] { return "step " + std::to_string(step.load()); }, fd,
                          std::chrono::hours(1), std::chrono::hours(1));
        EXPECT_TRUE(line.Active());
        EXPECT_EQ(t.Read(50), "") << "before the delay";
        step = 12;
        line.ShowNow();
        EXPECT_EQ(ReadUntil(t, "\rstep 12"), "\rstep 12");
        step = 3;
        line.ShowNow();
        // Shorter than before: the rest of the old text is blanked.
        EXPECT_EQ(ReadUntil(t, "\rstep 3 "), "\rstep 3 ");
    }
    // Stopped: the line is blanked and the cursor back at its start.
    const std::string wipe = "\r" + std::string(7, ' ') + "\r";
    EXPECT_EQ(ReadUntil(t, wipe), wipe);
    EXPECT_EQ(t.Read(100), "") << "nothing after the end";
    close(fd);
}

// A signal that ends the run in the middle of the work wipes the line out
// too, before the process ends as the signal says.
TEST(ProgressLine, WipedOutWhenASignalEndsTheRun) {
    for (const int sig : {SIGINT, SIGTERM}) {
        Terminal t;
        ASSERT_FALSE(t.slave.empty());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A run started where the signal is heeded (a shell's background
            // job ignores SIGINT, and the cleanup keeps it ignored).
            signal(sig, SIG_DFL);
            InstallTempFileCleanup();
            const int fd = open(t.slave.c_str(), O_WRONLY | O_NOCTTY);
            ProgressLine line([] { return std::string("step 12"); }, fd, std::chrono::milliseconds(0),
                              std::chrono::milliseconds(10));
            for (;;) pause();
        }
        std::string shown = ReadUntil(t, "\rstep 12");
        ASSERT_NE(shown.find("\rstep 12"), std::string::npos) << shown;
        ASSERT_EQ(kill(child, sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        const std::string wipe = "\r" + std::string(7, ' ') + "\r";
        shown += ReadUntil(t, wipe);
        ASSERT_GE(shown.size(), wipe.size()) << shown;
        EXPECT_EQ(shown.substr(shown.size() - wipe.size()), wipe) << sig << ": " << shown;
    }
}

// No delay: shown once at least, even when the work is over before the
// line's thread starts.
TEST(ProgressLine, NoDelayShowsOnceHoweverShortTheWork) {
    Terminal t;
    ASSERT_FALSE(t.slave.empty());
    const int fd = open(t.slave.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    { ProgressLine line([] { return std::string("busy"); }, fd, std::chrono::milliseconds(0)); }
    const std::string want = "\rbusy\r    \r";
    EXPECT_EQ(ReadUntil(t, want), want);
    close(fd);
}

TEST(ProgressLine, DelayFromTheEnvironment) {
    const struct {
        const char* value;  // null: unset
        long ms;
    } cases[] = {{nullptr, 1000}, {"0", 0}, {"250", 250}, {"", 1000},
                 {"-5", 1000},    {"1s", 1000}, {"99999999999", 1000}};
    for (const auto& c : cases) {
        if (c.value) setenv("TALLOCALC_PROGRESS_DELAY", c.value, 1);
        else unsetenv("TALLOCALC_PROGRESS_DELAY");
        EXPECT_EQ(ProgressDelay().count(), c.ms) << (c.value ? c.value : "unset");
    }
    unsetenv("TALLOCALC_PROGRESS_DELAY");
}

TEST(ProgressLine, NothingWhereNoTerminalIs) {
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    {
        ProgressLine line([] { return std::string("never"); }, pipes[1], std::chrono::milliseconds(0),
                          std::chrono::milliseconds(1));
        EXPECT_FALSE(line.Active());
        usleep(50000);
    }
    close(pipes[1]);
    char c;
    EXPECT_EQ(read(pipes[0], &c, 1), 0);
    close(pipes[0]);
}

}  // namespace
}  // namespace tc::test
