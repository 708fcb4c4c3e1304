#include "output/track_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "output/output_target.h"
#include "output/temp_files.h"

namespace tc {

namespace {

// mkdir -p: every missing folder on the way, then the folder itself must be
// one. made gets the folders that were made, outermost first.
bool MakeFolders(const std::string& dir, std::vector<std::string>& made, std::string& error) {
    for (size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
        const std::string part = dir.substr(0, at);
        if (!part.empty() && part.back() != '/') {
            if (mkdir(part.c_str(), 0777) == 0) {
                made.push_back(part);
            } else if (errno != EEXIST) {
                const int err = errno;
                // A folder that is there but refuses is named; a path that
                // goes nowhere is named whole.
                error = err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP
                            ? part + ": " + std::strerror(err)
                            : "cannot create a folder in " + ShownFolderOf(part) + ": " +
                                  std::strerror(err);
                return false;
            }
        }
        if (at == std::string::npos) break;
    }
    return true;
}

// The track file names of an earlier manifest: "file" in each entry of
// "tracks", read as the manifest streams by.
class ListedFiles final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<std::string> names;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool string(string_t& value) override {
        if (InEntry() && entryKey_ == "file" && IsTrackFileName(value)) names.push_back(value);
        return true;
    }
    bool start_object(std::size_t) override {
        kinds_.push_back('o');
        return true;
    }
    bool end_object() override {
        kinds_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        kinds_.push_back('a');
        return true;
    }
    bool end_array() override {
        kinds_.pop_back();
        return true;
    }
    bool key(string_t& key) override {
        if (kinds_.size() == 1) rootKey_ = key;
        if (kinds_.size() == 3) entryKey_ = key;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool InEntry() const {
        return kinds_.size() == 3 && kinds_[0] == 'o' && kinds_[1] == 'a' && kinds_[2] == 'o' &&
               rootKey_ == "tracks";
    }
    std::string kinds_;
    std::string rootKey_, entryKey_;
};

}  // namespace

TrackFolder::~TrackFolder() { Abandon(); }

std::string TrackFolder::ShownFolder() const {
    std::string folder = shown_;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string TrackFolder::PathOf(const std::string& name) const {
    const std::string folder = ShownFolder();
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string TrackFolder::TempName(uint64_t n) const {
    char name[NAME_MAX + 1];
    return FormatSeriesName(name, sizeof name, prefix_.c_str(), n) ? std::string(name) : prefix_;
}

bool TrackFolder::Open(const std::string& dir, const OutputGuard* guard, std::string& error) {
    Abandon();
    shown_ = dir;
    guard_ = guard;
    if (dir.empty()) {
        error = "'': " + std::string(std::strerror(ENOENT));
        return false;
    }
    if (!MakeFolders(dir, made_, error)) {
        Abandon();
        return false;
    }
    // Read access for the lock; the descriptor follows a link to a folder.
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error = dir + ": " + std::strerror(errno);
        Abandon();
        return false;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? dir + " is being written by another run"
                                     : dir + ": " + std::strerror(errno);
        Abandon();
        return false;
    }
    prefix_ = ".track" + TempSuffix() + ".";
    SignalHold hold;
    if (!RecordTempSeries(fd_, prefix_.c_str())) {
        error = dir + ": " + std::strerror(EBUSY);
        Abandon();
        return false;
    }
    recorded_ = true;
    return true;
}

Outcome TrackFolder::Prepare(std::vector<std::string> names, std::string& error) {
    names_ = std::move(names);
    modes_.assign(names_.size(), static_cast<mode_t>(0666 & ~CreationMask()));
    for (size_t i = 0; i < names_.size(); ++i) {
        const std::string& name = names_[i];
        struct stat st;
        if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            error = PathOf(name) + ": " + std::strerror(errno);
            return Outcome::Failed;
        }
        if (S_ISLNK(st.st_mode)) {
            error = PathOf(name) + ": a symbolic link stands there; it is neither followed nor replaced";
            return Outcome::Failed;
        }
        if (S_ISDIR(st.st_mode)) {
            error = PathOf(name) + ": " + std::strerror(EISDIR);
            return Outcome::Failed;
        }
        if (!S_ISREG(st.st_mode)) {
            error = PathOf(name) + ": not a regular file; it is not replaced";
            return Outcome::Failed;
        }
        if (const std::string* holder = guard_ ? guard_->Holder(st) : nullptr) {
            error = PathOf(name) + " is " + *holder + "; give another name";
            return Outcome::Refused;
        }
        modes_[i] = st.st_mode & 07777;
    }
    std::vector<std::string> sorted = names_;
    std::sort(sorted.begin(), sorted.end());
    ReadEarlierManifest(sorted);
    return Outcome::Done;
}

void TrackFolder::ReadEarlierManifest(const std::vector<std::string>& sorted) {
    stale_.clear();
    const int fd = openat(fd_, kManifestName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    FILE* in = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!in) {
        close(fd);
        return;
    }
    ListedFiles listed;
    // A manifest this command did not write whole is not trusted with
    // removing anything.
    const bool whole = nlohmann::json::sax_parse(in, &listed);
    std::fclose(in);
    if (!whole) return;
    std::sort(listed.names.begin(), listed.names.end());
    listed.names.erase(std::unique(listed.names.begin(), listed.names.end()), listed.names.end());
    for (std::string& name : listed.names) {
        if (std::binary_search(sorted.begin(), sorted.end(), name)) continue;
        struct stat old;
        if (fstatat(fd_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode))
            continue;
        if (guard_ && guard_->Holder(old)) continue;
        stale_.push_back(std::move(name));
    }
}

bool TrackFolder::BeginNext(std::string& error) {
    if (fd_ < 0 || file_ >= 0 || written_ >= names_.size()) {
        error = shown_ + ": " + std::strerror(EINVAL);
        return false;
    }
    const mode_t mode = modes_[written_];
    const std::string temp = TempName(written_);
    int err = 0;
    {
        // No signal between making the file and recording it.
        SignalHold hold;
        file_ = openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       mode);
        if (file_ >= 0) SetSeriesMade(++written_);
        else err = errno;
    }
    if (file_ < 0) {
        error = "cannot create a file in " + ShownFolder() + ": " + std::strerror(err);
        return false;
    }
    errno_ = 0;
    if ((mode & CreationMask()) != 0 && fchmod(file_, mode) != 0) errno_ = errno;
    return true;
}

void TrackFolder::Write(std::string_view bytes) {
    size_t done = 0;
    while (file_ >= 0 && errno_ == 0 && done < bytes.size()) {
        const ssize_t n = write(file_, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else errno_ = n < 0 ? errno : EIO;
    }
}

bool TrackFolder::End(std::string& error) {
    if (file_ < 0) {
        error = shown_ + ": " + std::strerror(EBADF);
        return false;
    }
    if (close(file_) != 0 && errno_ == 0 && errno != EINTR) errno_ = errno;
    file_ = -1;
    if (errno_ != 0) {
        error = PathOf(names_[written_ - 1]) + ": " + std::strerror(errno_);
        return false;
    }
    return true;
}

bool TrackFolder::Commit(std::string& error) {
    if (fd_ < 0 || file_ >= 0) {
        error = shown_ + ": " + std::strerror(EINVAL);
        return false;
    }
    for (; placed_ < written_; SetSeriesDone(++placed_)) {
        const std::string temp = TempName(placed_);
        if (renameat(fd_, temp.c_str(), fd_, names_[placed_].c_str()) != 0) {
            error = PathOf(names_[placed_]) + ": " + std::strerror(errno);
            return false;
        }
    }
    {
        SignalHold hold;
        ForgetTempSeries();
        recorded_ = false;
    }
    committed_ = true;
    // Only now that the new manifest is in place: a run stopped before
    // leaves the earlier files and the manifest that lists them.
    for (const std::string& name : stale_) {
        struct stat st;
        if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) {
            error = PathOf(name) + ": " + std::strerror(errno);
            return false;
        }
    }
    stale_.clear();
    return true;
}

void TrackFolder::Abandon() {
    if (file_ >= 0) close(file_);
    file_ = -1;
    if (recorded_) {
        for (uint64_t n = placed_; n < written_; ++n) unlinkat(fd_, TempName(n).c_str(), 0);
        SignalHold hold;
        ForgetTempSeries();
        recorded_ = false;
    }
    if (!committed_) {
        // Only folders this run made, and only while empty.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) rmdir(it->c_str());
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    made_.clear();
    names_.clear();
    modes_.clear();
    stale_.clear();
    written_ = placed_ = 0;
    errno_ = 0;
    committed_ = false;
}

}  // namespace tc
