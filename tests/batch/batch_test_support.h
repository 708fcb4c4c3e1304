#pragma once
// Runs the batch command as a user does: its own process, with standard
// input, output and error in files of a scratch folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace tc::test {

// The arguments with more after them.
inline std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

struct Result {
    int exit = -1;
    int signal = 0;       // the signal that ended it, if one did
    long maxRssKb = 0;    // its peak memory
    std::string out, err;
};

struct Options {
    std::string stdinPath;   // default: /dev/null
    std::string cwd;         // default: the test's own
    std::string stdoutPath;  // default: a file of the scratch folder
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool asNobody = false;   // run as the unprivileged user when root
    std::vector<std::string> env;  // NAME=VALUE, added to the program's environment
    bool traced = false;     // stopped at its start for the test to step (see Stepped)
};

// A program started with Options::traced, stepped from one system call
// stop (entry or exit) to the next: a moment of its run named by a count,
// the same on a fast or a busy machine.
class Stepped {
public:
    // Takes the stop at the program's start.
    explicit Stepped(pid_t pid) : pid_(pid) {
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) {
            over_ = true;
            return;
        }
        ptrace(PTRACE_SETOPTIONS, pid_, 0, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    }
    // Runs to the next system call stop; false once the program has ended
    // (its status then in Status()).
    bool Step() {
        int pass = 0;  // a signal that stopped it goes on to the program
        for (;;) {
            if (over_ || ptrace(PTRACE_SYSCALL, pid_, 0, pass) != 0) return false;
            if (waitpid(pid_, &status_, 0) != pid_ || WIFEXITED(status_) || WIFSIGNALED(status_)) {
                over_ = true;
                return false;
            }
            if (WSTOPSIG(status_) == (SIGTRAP | 0x80)) return true;
            pass = WSTOPSIG(status_) == SIGTRAP ? 0 : WSTOPSIG(status_);
        }
    }
    // The stops of the whole run from here.
    long StepToTheEnd() {
        long n = 0;
        while (Step()) ++n;
        return n;
    }
    // Sends sig while the program is held, then lets it run on its own.
    void SignalAndLetGo(int sig) {
        if (over_) return;
        kill(pid_, sig);
        ptrace(PTRACE_DETACH, pid_, 0, 0);
        over_ = true;
    }
    int Status() const { return status_; }
    // The system call of the stop it is held at, or -1 where unknown.
    long Call() const {
#if defined(__x86_64__)
        user_regs_struct regs{};
        if (over_ || ptrace(PTRACE_GETREGS, pid_, 0, &regs) != 0) return -1;
        return static_cast<long>(regs.orig_rax);
#else
        return -1;
#endif
    }

private:
    pid_t pid_;
    int status_ = 0;
    bool over_ = false;
};

inline std::string BatchGolden(const std::string& name) {
    return ReadBytes(std::string(TC_BATCH_GOLDEN_DIR) + "/" + name);
}

class BatchCommand : public ReportTest {
protected:
    Result Run(std::vector<std::string> args, const std::string& stdinPath = "",
               const std::string& cwd = "", const std::string& stdoutPath = "") {
        Options o;
        o.stdinPath = stdinPath;
        o.cwd = cwd;
        o.stdoutPath = stdoutPath;
        return Run(std::move(args), o);
    }
    Result Run(std::vector<std::string> args, const Options& o) {
        args.insert(args.begin(), TC_REPORT_COMMAND);
        return Exec(args, o);
    }
    // Any program, with the streams caught as for the command.
    Result Exec(std::vector<std::string> argv, const Options& o = {}) {
        const std::string outPath = o.stdoutPath.empty() ? Path("stdout") : o.stdoutPath;
        const std::string errPath = Path("stderr");
        const pid_t pid = Start(argv, o, outPath, errPath);
        Result r;
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        r.maxRssKb = usage.ru_maxrss;
        if (o.stdoutPath.empty()) {
            r.out = ReadBytes(outPath);
            unlink(outPath.c_str());
        }
        r.err = ReadBytes(errPath);
        unlink(errPath.c_str());
        return r;
    }
    // Starts a program and gives its process id; output to /dev/null
    // unless paths are given.
    pid_t Start(std::vector<std::string> argv, const Options& o = {},
                const std::string& outPath = "/dev/null", const std::string& errPath = "/dev/null") {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const std::string in = o.stdinPath.empty() ? "/dev/null" : o.stdinPath;
        const pid_t pid = fork();
        if (pid == 0) {
            const int i = open(in.c_str(), O_RDONLY);
            const int w = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (i < 0 || w < 0 || e < 0) _exit(98);
            dup2(i, 0);
            dup2(w, 1);
            dup2(e, 2);
            if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(98);
            if (o.fileSizeLimit != RLIM_INFINITY) {
                // SIGXFSZ as the shell leaves it: the command itself must
                // make the write fail with EFBIG instead of dying.
                signal(SIGXFSZ, SIG_DFL);
                struct rlimit lim {o.fileSizeLimit, o.fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &lim);
            }
            if (o.asNobody && geteuid() == 0 && !BecomeNobody()) _exit(96);
            if (o.traced) {
                // The leak check at the end cannot run under a tracer.
                const char* asan = getenv("ASAN_OPTIONS");
                const std::string options = std::string(asan ? asan : "") + ":detect_leaks=0";
                setenv("ASAN_OPTIONS", options.c_str(), 1);
                if (ptrace(PTRACE_TRACEME, 0, 0, 0) != 0) _exit(95);
            }
            for (const std::string& e : o.env) {
                const size_t eq = e.find('=');
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            execv(args[0], args.data());
            _exit(97);
        }
        return pid;
    }
};

}  // namespace tc::test
