#pragma once
// Child processes for the window tests: the X server, the program and the
// X tools. Every child dies with the test process, so a crashed test leaves
// nothing running behind it.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wt {

using Millis = std::chrono::milliseconds;

struct SpawnOptions {
    std::vector<std::string> argv;         // argv[0] is looked up in PATH
    std::vector<std::string> environment;  // NAME=value entries
    std::string folder;                    // working folder; empty: ours
    std::string outputFile;                // stdout and stderr; empty: /dev/null
    int outputFd = -1;                     // used instead of outputFile when >= 0
    int fd3 = -1;                          // handed to the child as descriptor 3
    // Run the child as this user and group, with no other groups (needs
    // root); -1: as we are.
    long uid = -1;
    long gid = -1;
};

pid_t Spawn(const SpawnOptions& options);
// Spawns the child with the write end of a new pipe in the given descriptor
// field (outputFd or fd3) and gives the read end, which the caller closes.
pid_t SpawnWithPipe(SpawnOptions options, int SpawnOptions::*writeEnd, int& readEnd);

// Waits for the child; gives its raw wait status, or nothing on timeout.
std::optional<int> WaitForExit(pid_t pid, Millis timeout);

// Kills the child hard and reaps it.
void KillAndReap(pid_t pid);

// Reads from a child's pipe until the text read so far is enough, the pipe
// ends, or the time is up; gives what was read.
std::string ReadUntil(int fd, Millis limit, const std::function<bool(const std::string&)>& enough);

struct ToolResult {
    int status = -1;  // raw wait status; -1 when it timed out
    std::string output;
};

// Runs a short-lived tool to its end, capturing what it prints.
ToolResult RunTool(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment, Millis timeout);

// Our environment with some variables removed and some set.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& set,
                                         const std::vector<std::string>& remove);

// "exit code 0", "killed by signal 11", ...
std::string DescribeStatus(int status);

}  // namespace wt
