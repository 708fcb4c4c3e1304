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

TEST(ProgressLine, OnATerminalAfterTheDelayRewrittenAndWipedOut) {
    Terminal t;
    ASSERT_FALSE(t.slave.empty());
    const int fd = open(t.slave.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    std::atomic<int> step{0};
    {
        ProgressLine line([&] { return "step " + std::to_string(step.load()); }, fd,
                          std::chrono::milliseconds(100), std::chrono::milliseconds(20));
        EXPECT_TRUE(line.Active());
        EXPECT_EQ(t.Read(50), "") << "before the delay";
        step = 12;
        std::string shown = t.Read(300);
        EXPECT_EQ(shown.substr(0, 8), "\rstep 12") << shown;
        step = 3;
        shown = t.Read(300);
        // Shorter than before: the rest of the old text is blanked.
        EXPECT_NE(shown.find("\rstep 3 "), std::string::npos) << shown;
    }
    // Stopped: the line is blanked and the cursor back at its start.
    const std::string end = t.Read(200);
    const std::string wipe = "\r" + std::string(7, ' ') + "\r";
    ASSERT_GE(end.size(), wipe.size()) << end;
    EXPECT_EQ(end.substr(end.size() - wipe.size()), wipe) << end;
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
            InstallTempFileCleanup();
            const int fd = open(t.slave.c_str(), O_WRONLY | O_NOCTTY);
            ProgressLine line([] { return std::string("step 12"); }, fd, std::chrono::milliseconds(0),
                              std::chrono::milliseconds(10));
            for (;;) pause();
        }
        std::string shown;
        for (int waited = 0; shown.find("step 12") == std::string::npos && waited < 1000; ++waited)
            shown += t.Read(10);
        ASSERT_NE(shown.find("\rstep 12"), std::string::npos) << shown;
        ASSERT_EQ(kill(child, sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        shown += t.Read(100);
        const std::string wipe = "\r" + std::string(7, ' ') + "\r";
        ASSERT_GE(shown.size(), wipe.size()) << shown;
        EXPECT_EQ(shown.substr(shown.size() - wipe.size()), wipe) << sig << ": " << shown;
    }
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
