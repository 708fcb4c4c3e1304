// The progress line: on a terminal only, after its delay, rewritten in
// place and wiped out at the end.
#include "batch/progress.h"

#include <atomic>

#include <gtest/gtest.h>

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
