#pragma once
// Where pointer texts come from: a file, standard input ("-"), a pipe or
// a terminal. Other devices are refused, so that nothing endless is read.
#include <string>

namespace tc {

// How a message names the input: the path as given, or "standard input".
std::string InputName(const std::string& path);

// Opens path for reading, blocking only for a FIFO that waits for its
// writer. False with message "<name>: <reason>".
bool OpenPointerInput(const std::string& path, int& fd, std::string& message);
void ClosePointerInput(const std::string& path, int fd);

// Reads fd to its end, handing each block to take; a false from take
// stops the reading. False with message on a read error.
template <typename Take>
bool ReadBlocks(int fd, const std::string& name, Take take, std::string& message);

}  // namespace tc

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

template <typename Take>
bool tc::ReadBlocks(int fd, const std::string& name, Take take, std::string& message) {
    static char block[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            message = name + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        if (!take(std::string_view(block, static_cast<size_t>(n)))) return true;
    }
}
