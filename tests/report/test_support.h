#pragma once
// Shared pieces of the report tests: a host that records error dialogs,
// a private scratch folder, and runs in a child process.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "report/file_ops.h"
#include "runtime/runtime.h"

namespace tc::test {

using Dialog = std::pair<int, int>;  // error, line

class RecordingHost final : public ConsoleHost {
public:
    std::vector<Dialog> dialogs;
    std::function<void()> onSleep;

    void Sleep(int) override {
        if (onSleep) onSleep();
    }
    bool AskContinue(int error, int line) override {
        dialogs.emplace_back(error, line);
        return true;
    }
    [[noreturn]] void Critical(int number) override {
        std::fprintf(stderr, "unexpected critical error %d\n", number);
        std::abort();
    }
    void Tone(double, int) override {}
    void SetTitle(const std::string&) override {}
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string Golden(const std::string& name) {
    return ReadBytes(std::string(TC_GOLDEN_DIR) + "/" + name);
}

// Each test gets a fresh runtime, a recording host and a scratch folder
// (traversable by everyone, for the checks run as an unprivileged user).
class ReportTest : public ::testing::Test {
protected:
    RecordingHost host;
    std::string dir;

    void SetUp() override {
        ResetRuntime();
        SetHost(&host);
        char templ[] = "/tmp/tc-report-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        chmod(dir.c_str(), 0755);
    }
    void TearDown() override {
        ClearPendingError();
        CloseAllFiles();
        SetHost(nullptr);
        ResetRuntime();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // The pending error, cleared as a statement check would clear it.
    static int TakeError() {
        const int error = PendingError();
        ClearPendingError();
        Flags().checkRequested = false;
        return error;
    }
};

// Runs body in a forked child and gives its exit code (-1 if it died).
inline int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        std::_Exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline constexpr uid_t kNobody = 65534;

// Drops to the unprivileged user in a child; false if that is impossible.
inline bool BecomeNobody() {
    return setgid(kNobody) == 0 && setuid(kNobody) == 0 && geteuid() == kNobody;
}

}  // namespace tc::test
