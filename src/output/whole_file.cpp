#include "output/whole_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tc {

namespace {

constexpr size_t kBlock = 256 * 1024;

// Temporary files a signal must not leave behind. Plain arrays, so that the
// handler touches nothing but memory that is always there.
constexpr int kSlots = 16;
char g_tempPaths[kSlots][PATH_MAX];
std::atomic<int> g_tempUsed[kSlots];

int TakeSlot(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (g_tempUsed[i].compare_exchange_strong(expected, 2)) {
            std::memcpy(g_tempPaths[i], path.c_str(), path.size() + 1);
            g_tempUsed[i].store(1);
            return i;
        }
    }
    return -1;
}

void ReleaseSlot(int slot) {
    if (slot >= 0) g_tempUsed[slot].store(0);
}

extern "C" void RemoveTempsAndDie(int sig) {
    for (int i = 0; i < kSlots; ++i)
        if (g_tempUsed[i].load() == 1) unlink(g_tempPaths[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links in the last part of the path; folders on the way
// are the system's to resolve. A dangling link gives the path it names.
// exists and st tell what the final path is.
bool FollowLinks(std::string& path, bool& exists, struct stat& st, int& err) {
    for (int hops = 0; hops < 40; ++hops) {
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                err = errno;
                return false;
            }
            exists = false;
            return true;
        }
        exists = true;
        if (!S_ISLNK(st.st_mode)) return true;
        char buf[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        if (n < 0 || static_cast<size_t>(n) >= sizeof buf) {
            err = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        const std::string target(buf, static_cast<size_t>(n));
        path = target[0] == '/' ? target : FolderOf(path) + target;
    }
    err = ELOOP;
    return false;
}

// The process's file creation mask, read once (reading it means setting it).
mode_t CreationMask() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

// A name for a temporary file that no other run picks: the process, a
// count, and random bits against a name someone planted.
std::string TempSuffix() {
    static std::atomic<uint64_t> count{0};
    static const uint64_t salt = [] {
        uint64_t r = 0;
        if (getentropy(&r, sizeof r) != 0) r = static_cast<uint64_t>(time(nullptr));
        return r;
    }();
    static const long pid = static_cast<long>(getpid());
    char buf[64];
    std::snprintf(buf, sizeof buf, ".%ld.%llx.%llx", pid,
                  static_cast<unsigned long long>(salt & 0xFFFFFFFFFFull),
                  static_cast<unsigned long long>(count.fetch_add(1)));
    return buf;
}

}  // namespace

void InstallTempFileCleanup() {
    CreationMask();
    struct sigaction sa {};
    sa.sa_handler = RemoveTempsAndDie;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal the caller's parent ignores stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
}

WholeFile::~WholeFile() { Abandon(); }

std::string WholeFile::Failure(int err) const { return shown_ + ": " + std::strerror(err); }

bool WholeFile::Open(const std::string& path, std::string& error) {
    Abandon();
    errno_ = 0;
    buffer_.clear();
    if (path == "-") {
        shown_ = "standard output";
        if (fcntl(STDOUT_FILENO, F_GETFL) < 0) {
            error = Failure(errno);
            return false;
        }
        fd_ = STDOUT_FILENO;
        ownsFd_ = false;
        direct_ = true;
        return true;
    }
    shown_ = path;
    target_ = path;
    int err = 0;
    if (path.empty()) {
        error = "'': " + std::string(std::strerror(ENOENT));
        return false;
    }
    bool exists = false;
    struct stat st;
    if (!FollowLinks(target_, exists, st, err)) {
        error = Failure(err);
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        error = Failure(EISDIR);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: written as it is, never replaced.
        int fd;
        do {
            fd = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            error = Failure(errno);
            return false;
        }
        fd_ = fd;
        ownsFd_ = true;
        direct_ = true;
        return true;
    }
    // A file the user may not write is not replaced behind their back.
    if (exists && access(target_.c_str(), W_OK) != 0) {
        error = Failure(errno);
        return false;
    }

    // The temporary file is made with the mode the file will have: an
    // existing file's own, or what a new file gets.
    const size_t slash = target_.rfind('/');
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CreationMask());
    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = FolderOf(target_) + "." + base + TempSuffix();
        if (temp.size() >= PATH_MAX) {
            error = Failure(ENAMETOOLONG);
            return false;
        }
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (fd < 0) {
        error = Failure(errno);
        return false;
    }
    tempSlot_ = TakeSlot(temp);
    // The creation mask may have taken bits an existing file has.
    if (exists && (mode & CreationMask()) != 0 && fchmod(fd, mode) != 0) {
        const int e = errno;
        close(fd);
        unlink(temp.c_str());
        ReleaseSlot(tempSlot_);
        tempSlot_ = -1;
        error = Failure(e);
        return false;
    }
    temp_ = temp;
    fd_ = fd;
    ownsFd_ = true;
    direct_ = false;
    return true;
}

void WholeFile::WriteOut(const char* data, size_t size) {
    size_t done = 0;
    while (errno_ == 0 && done < size) {
        const ssize_t n = write(fd_, data + done, size - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else errno_ = n < 0 ? errno : EIO;
    }
}

bool WholeFile::Flush() {
    WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    return errno_ == 0;
}

void WholeFile::Write(std::string_view bytes) {
    if (fd_ < 0 || errno_ != 0) return;
    // Large pieces go out as they are, without a copy, after what is
    // gathered before them.
    if (bytes.size() >= kBlock / 8) {
        Flush();
        WriteOut(bytes.data(), bytes.size());
        return;
    }
    if (buffer_.size() + bytes.size() > kBlock) Flush();
    if (buffer_.capacity() < kBlock) buffer_.reserve(kBlock);
    buffer_.append(bytes);
}

bool WholeFile::Commit(std::string& error) {
    if (fd_ < 0) {
        error = Failure(EBADF);
        return false;
    }
    Flush();
    if (ownsFd_) {
        if (close(fd_) != 0 && errno_ == 0 && errno != EINTR) errno_ = errno;
    }
    fd_ = -1;
    if (errno_ == 0 && !temp_.empty() && rename(temp_.c_str(), target_.c_str()) != 0)
        errno_ = errno;
    if (errno_ != 0) {
        error = Failure(errno_);
        Abandon();
        return false;
    }
    ReleaseSlot(tempSlot_);
    tempSlot_ = -1;
    temp_.clear();
    return true;
}

void WholeFile::Abandon() {
    if (fd_ >= 0 && ownsFd_) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    ReleaseSlot(tempSlot_);
    tempSlot_ = -1;
    buffer_.clear();
}

}  // namespace tc
