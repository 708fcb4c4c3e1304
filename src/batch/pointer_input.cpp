#include "batch/pointer_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tc {

namespace {

// Regular files, pipes, FIFOs, sockets and terminals have an end or a
// person behind them; /dev/zero and its kind do not.
bool Readable(int fd, const struct stat& st) {
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return true;
    return S_ISCHR(st.st_mode) && isatty(fd);
}

}  // namespace

std::string InputName(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

bool OpenPointerInput(const std::string& path, int& fd, std::string& message) {
    const std::string name = InputName(path);
    struct stat st;
    if (path == "-") {
        fd = STDIN_FILENO;
        if (fstat(fd, &st) != 0) {
            message = name + ": " + std::strerror(errno);
            return false;
        }
    } else {
        // Not blocking: a FIFO without a writer must not hold the open.
        do {
            fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 || fstat(fd, &st) != 0) {
            message = name + ": " + std::strerror(errno);
            if (fd >= 0) close(fd);
            return false;
        }
    }
    if (S_ISDIR(st.st_mode)) {
        message = name + ": " + std::strerror(EISDIR);
        ClosePointerInput(path, fd);
        return false;
    }
    if (!Readable(fd, st)) {
        message = name + ": not a file, pipe or terminal; refused";
        ClosePointerInput(path, fd);
        return false;
    }
    if (path == "-") return true;
    if (S_ISFIFO(st.st_mode)) {
        // A named FIFO is read as FIFOs are: wait for a writer. Polling this
        // descriptor waits without ever leaving the FIFO without a reader
        // (a writer would die of SIGPIPE), and it also sees a writer who
        // came and went before the wait began.
        pollfd wait{fd, POLLIN, 0};
        while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
        }
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

void ClosePointerInput(const std::string& path, int fd) {
    if (path != "-" && fd >= 0) close(fd);
}

}  // namespace tc
