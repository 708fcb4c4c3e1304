#include "output/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "output/output_target.h"

namespace tc {

namespace {

constexpr size_t kBlock = 256 * 1024;
// Room left in a temporary name for the dot and the suffix.
constexpr size_t kLongestBase = 180;

}  // namespace

WholeFile::~WholeFile() { Abandon(); }

std::string WholeFile::Failure(int err) const { return shown_ + ": " + std::strerror(err); }

void WholeFile::CloseFolder() {
    if (folder_ >= 0) close(folder_);
    folder_ = -1;
}

bool WholeFile::Open(const std::string& path, std::string& error, bool followLink) {
    Abandon();
    errno_ = 0;
    finished_ = false;
    buffer_.clear();
    shown_ = path == "-" ? "standard output" : path.empty() ? "''" : path;
    OutputTarget target;
    int err = 0;
    if (!ResolveOutput(path, target, err)) {
        error = Failure(err);
        return false;
    }
    // Once the path leads elsewhere than it says, a link was followed.
    if (!followLink && target.kind != OutputTarget::Kind::Stream && target.path != path) {
        error = shown_ + ": a symbolic link stands there; it is neither followed nor replaced";
        return false;
    }
    if (target.kind == OutputTarget::Kind::Stream) {
        fd_ = target.fd;
        ownsFd_ = false;
        direct_ = true;
        return true;
    }
    if (target.kind == OutputTarget::Kind::Device) {
        // A device or a pipe: written as it is, never replaced.
        int fd;
        do {
            fd = open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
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

    // A regular file, there or not: everything from here on goes through
    // the folder's descriptor, so the name cannot be swapped for a link in
    // between.
    const std::string folderPath = FolderOf(target.path).empty() ? "." : FolderOf(target.path);
    name_ = target.path.substr(FolderOf(target.path).size());
    folder_ = open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        error = Failure(errno);
        return false;
    }
    // A file the user may not write is not replaced behind their back.
    if (target.exists && faccessat(folder_, name_.c_str(), W_OK, 0) != 0) {
        error = Failure(errno);
        CloseFolder();
        return false;
    }
    // The temporary file is made with the mode the file will have: an
    // existing file's own, or what a new file gets.
    const mode_t mode = target.exists ? (target.st.st_mode & 07777) : (0666 & ~CreationMask());
    const std::string base = "." + name_.substr(0, kLongestBase);
    int fd = -1;
    err = EEXIST;
    for (int attempt = 0; attempt < 100 && fd < 0 && (err == EEXIST || err == EINTR); ++attempt) {
        temp_ = base + TempSuffix();
        // No signal between making the file and recording it.
        SignalHold hold;
        fd = openat(folder_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode);
        err = fd < 0 ? errno : 0;
        if (fd >= 0 && (tempSlot_ = RecordTempFile(folder_, temp_.c_str())) < 0) {
            close(fd);
            unlinkat(folder_, temp_.c_str(), 0);
            fd = -1;
            err = EMFILE;
        }
    }
    if (fd < 0) {
        error = "cannot create a file in " + ShownFolderOf(target.path) + ": " + std::strerror(err);
        temp_.clear();
        CloseFolder();
        return false;
    }
    fd_ = fd;
    ownsFd_ = true;
    direct_ = false;
    // The creation mask may have taken bits an existing file has.
    if (target.exists && (mode & CreationMask()) != 0 && fchmod(fd, mode) != 0) {
        error = Failure(errno);
        Abandon();
        return false;
    }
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

bool WholeFile::Finish(std::string& error) {
    if (finished_) return true;
    if (fd_ < 0) {
        error = Failure(EBADF);
        return false;
    }
    Flush();
    if (ownsFd_ && close(fd_) != 0 && errno_ == 0 && errno != EINTR) errno_ = errno;
    fd_ = -1;
    if (errno_ != 0) {
        error = Failure(errno_);
        Abandon();
        return false;
    }
    finished_ = true;
    return true;
}

bool WholeFile::Commit(std::string& error) {
    if (!Finish(error)) return false;
    if (!temp_.empty()) {
        if (renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) {
            error = Failure(errno);
            Abandon();
            return false;
        }
        SignalHold hold;
        ForgetTempFile(tempSlot_);
        tempSlot_ = -1;
        temp_.clear();
        CloseFolder();
    }
    finished_ = false;
    return true;
}

void WholeFile::Abandon() {
    if (fd_ >= 0 && ownsFd_) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        SignalHold hold;
        unlinkat(folder_, temp_.c_str(), 0);
        ForgetTempFile(tempSlot_);
        tempSlot_ = -1;
        temp_.clear();
    }
    CloseFolder();
    finished_ = false;
    buffer_.clear();
}

}  // namespace tc
