#pragma once
// What an output path names, worked out without changing anything: one of
// this process's open descriptors (/dev/stdout and its kind, named directly
// or through links), a device or pipe that is written as it is, or a
// regular file, there already or not, that is replaced whole.
#include <sys/stat.h>

#include <string>

namespace tc {

struct OutputTarget {
    enum class Kind { Stream, Device, File } kind = Kind::File;
    int fd = -1;          // Stream: the descriptor written into
    std::string path;     // Device, File: the path with its links followed
    bool exists = false;  // File: whether it is there already
    struct stat st {};    // Stream, Device and an existing File
};

// The descriptor a path stands for: 0, 1 and 2 for /dev/stdin, /dev/stdout
// and /dev/stderr, N for /dev/fd/N, /proc/self/fd/N and /proc/<this
// process>/fd/N; -1 for any other path.
int StreamNumber(const std::string& path);

// "-" is standard output. False with err (an errno value) for a folder, a
// loop of links, or a descriptor that is not open for writing (EBADF; when
// it is open for reading, target is still the Stream with its st).
bool ResolveOutput(const std::string& path, OutputTarget& target, int& err);

// The folder part of a path with its last slash ("a/b" gives "a/", "/x"
// gives "/"), or "" when it has none.
std::string FolderOf(const std::string& path);
// How a message names the folder of a path: "a" for "a/b", "." for "b".
std::string ShownFolderOf(const std::string& path);

}  // namespace tc
