/*
 * Starts and manages child processes for the tests. Spawn forks, and the child then sets its
 * folder, reads stdin from /dev/null, sends stdout and stderr to one descriptor or file, keeps at
 * most descriptor 3 beyond those, changes group and user if asked, and execs. SpawnWithPipe puts a
 * close-on-exec pipe around Spawn, so the output can be read with ReadUntil. WaitForExit and
 * KillAndReap end the child, both within deadlines. RunTool chains these steps for short tools,
 * and EnvironmentWith and DescribeStatus build environments and format results.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace wt {

namespace {

// The pointers point into strings and stay valid only while that vector is unchanged. The trailing
// null ends the array, as exec requires.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Writes to descriptor 2, which is the parent's stderr for chdir and stdin failures. _exit then
// skips exit handlers and the stdio buffers copied from the parent.
[[noreturn]] void ChildFail(const char* what) {
    const std::string text = std::string("child set-up failed: ") + what + ": " +
                             std::strerror(errno) + "\n";
    (void)!write(2, text.data(), text.size());
    _exit(127);
}

}  // namespace

pid_t Spawn(const SpawnOptions& options) {
    if (options.argv.empty()) throw std::invalid_argument("Spawn: no program");
    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls.
    const auto argv = Pointers(options.argv);
    const auto envp = Pointers(options.environment);
    // Taken before fork so the child can tell whether its parent has already gone.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid > 0) return pid;

    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, the child has been reparented and would never
    // get the signal, so it leaves at once.
    if (getppid() != parent) _exit(127);
    if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) ChildFail("chdir");
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0) ChildFail("stdin");
    // outputFd wins when it is 0 or more. Otherwise outputFile is created or truncated, or
    // /dev/null is used when it is empty.
    int out = options.outputFd;
    if (out < 0) {
        const char* path = options.outputFile.empty() ? "/dev/null" : options.outputFile.c_str();
        out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) ChildFail("output");
    if (options.fd3 >= 0) {
        if (dup2(options.fd3, 3) < 0) ChildFail("descriptor 3");
        // ~0U as the upper bound closes every descriptor from 4 upward. When fd3 is not set, the
        // child keeps only 0 to 2.
        close_range(4, ~0U, 0);
    } else {
        close_range(3, ~0U, 0);
    }
    // setgroups and setgid come before setuid because, once root is dropped, they would be
    // refused.
    if (options.gid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.gid)) != 0))
        ChildFail("setgid");
    if (options.uid >= 0) {
        if (setuid(static_cast<uid_t>(options.uid)) != 0) ChildFail("setuid");
        // A change of user clears the death signal.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
    }
    // execvpe searches PATH for argv[0] and returns only on failure.
    execvpe(argv[0], argv.data(), envp.data());
    ChildFail(argv[0]);
}

// Polls every 5 ms without blocking; a result of 0 means the child is still running. Errors other
// than EINTR give nothing, as a timeout does. With a timeout of 0, waitpid is checked once.
std::optional<int> WaitForExit(pid_t pid, Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(Millis(5));
    }
}

void KillAndReap(pid_t pid) {
    // kill with 0 or -1 would signal a whole group or every process, so such pids are ignored.
    // waitpid is retried on EINTR until the child is reaped.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The parent closes its copy of the write end, so the reader sees end of file once the child and
// anything holding the end have exited. On a failed Spawn, both ends are closed and the exception
// goes on.
pid_t SpawnWithPipe(SpawnOptions options, int SpawnOptions::*writeEnd, int& readEnd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    options.*writeEnd = fds[1];
    pid_t pid = -1;
    try {
        pid = Spawn(options);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    close(fds[1]);
    readEnd = fds[0];
    return pid;
}

// enough is checked before each read, also on empty text. poll waits only for the time that is
// left; for example, 40 ms remain of a 100 ms limit after 60 ms. End of file, a poll timeout or an
// error stops the loop.
std::string ReadUntil(int fd, Millis limit, const std::function<bool(const std::string&)>& enough) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!enough(text)) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) text.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR) break;
    }
    return text;
}

ToolResult RunTool(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment, Millis timeout) {
    SpawnOptions options;
    options.argv = argv;
    options.environment = environment;
    int output = -1;
    const pid_t pid = SpawnWithPipe(options, &SpawnOptions::outputFd, output);

    ToolResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The predicate is never satisfied, so reading stops only at end of file or at the timeout.
    result.output = ReadUntil(output, timeout, [](const std::string&) { return false; });
    close(output);
    // The wait gets what remains of the same deadline, floored at 0. For example, reading takes
    // 300 of 1000 ms, leaving 700 ms to wait; if reading used it all, one check is made before the
    // kill.
    const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (auto status = WaitForExit(pid, std::max(left, Millis(0)))) {
        result.status = *status;
    } else {
        KillAndReap(pid);
        result.status = -1;
    }
    return result;
}

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& set,
                                         const std::vector<std::string>& remove) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // The name is the text before the first '='. An entry with no '=' counts as a name in
        // full.
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = set.count(name) > 0;
        for (const auto& r : remove) drop = drop || r == name;
        if (!drop) out.push_back(entry);
    }
    // Names in set replace their old entries and are appended in the map's sorted order.
    for (const auto& [name, value] : set) out.push_back(name + "=" + value);
    return out;
}

std::string DescribeStatus(int status) {
    // The -1 timeout mark is tested first. For example, status 256 on Linux gives "exit code 1".
    if (status == -1) return "no exit (timed out)";
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

}  // namespace wt
