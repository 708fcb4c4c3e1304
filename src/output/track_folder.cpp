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
#include <iterator>
#include <memory>
#include <string_view>

#include <dirent.h>
#include <openssl/evp.h>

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

// The track files an earlier manifest lists, with the SHA-256 it gives each:
// "file" and "sha256" of each entry of the top-level "tracks" array, and
// nowhere else, read as the manifest streams by. Only names of files the
// folder holds are kept, so that a planted list of a million names costs
// neither memory nor a look at the disk each.
class ListedFiles final : public nlohmann::json_sax<nlohmann::json> {
public:
    // present: the track files in the folder that this run does not
    // write, sorted.
    explicit ListedFiles(std::vector<std::string> present) : present_(std::move(present)) {}
    std::vector<StaleFile> files;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool string(string_t& value) override {
        if (!InEntry()) return true;
        if (entryKey_ == "file") {
            ++files_;
            file_ = value;
        } else if (entryKey_ == "sha256") {
            ++digests_;
            digestValid_ = ParseDigest(value, digest_);
        }
        return true;
    }
    bool start_object(std::size_t) override {
        kinds_.push_back('o');
        if (InEntry()) {
            file_.clear();
            files_ = digests_ = 0;
            digestValid_ = false;
        }
        return true;
    }
    bool end_object() override {
        if (InEntry()) Keep();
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
    static bool ParseDigest(const std::string& text, Sha256Digest& digest) {
        if (text.size() != 2 * digest.size()) return false;
        for (size_t i = 0; i < digest.size(); ++i) {
            const int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
            if (hi < 0 || lo < 0) return false;
            digest[i] = static_cast<uint8_t>(hi << 4 | lo);
        }
        return true;
    }
    static int HexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    void Keep() {
        if (files_ != 1 || !std::binary_search(present_.begin(), present_.end(), file_)) return;
        StaleFile f;
        f.name = file_;
        // An entry that gives no digest, or two, vouches for no bytes.
        f.known = digests_ == 1 && digestValid_;
        if (f.known) f.digest = digest_;
        files.push_back(std::move(f));
    }
    bool InEntry() const {
        return kinds_.size() == 3 && kinds_[0] == 'o' && kinds_[1] == 'a' && kinds_[2] == 'o' &&
               rootKey_ == "tracks";
    }
    std::vector<std::string> present_;
    std::string kinds_;
    std::string rootKey_, entryKey_;
    std::string file_;
    int files_ = 0, digests_ = 0;
    bool digestValid_ = false;
    Sha256Digest digest_{};
};

// The bytes of a descriptor in blocks, for the JSON reader, that end after
// `most` bytes or at a line longer than `line`, as the end of the input
// does; Beyond() then says the file went on, so it is no manifest this
// command wrote.
class BoundedBytes {
public:
    BoundedBytes(int fd, uint64_t most, uint64_t line) : fd_(fd), left_(most), line_(line) {
        Fill();
    }
    bool AtEnd() const { return at_ == end_; }
    char Current() const { return buf_[at_]; }
    void Advance() {
        inLine_ = buf_[at_] == '\n' ? 0 : inLine_ + 1;
        if (inLine_ > line_) {
            beyond_ = true;
            at_ = end_ = 0;
            return;
        }
        if (++at_ == end_) Fill();
    }
    bool Beyond() const { return beyond_; }

    // What the JSON reader walks: one pass, to the end.
    struct Iterator {
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = char;
        BoundedBytes* bytes = nullptr;  // none: the end
        char operator*() const { return bytes->Current(); }
        Iterator& operator++() {
            bytes->Advance();
            return *this;
        }
        bool operator==(const Iterator& other) const { return Done() == other.Done(); }
        bool Done() const { return !bytes || bytes->AtEnd(); }
    };

private:
    void Fill() {
        at_ = end_ = 0;
        if (beyond_ || failed_) return;
        const size_t want =
            left_ == 0 ? 1 : static_cast<size_t>(std::min<uint64_t>(sizeof buf_, left_));
        ssize_t n;
        do n = read(fd_, buf_, want);
        while (n < 0 && errno == EINTR);
        if (n < 0) failed_ = true;
        if (n <= 0) return;
        if (left_ == 0) {
            beyond_ = true;  // a byte more than the most
            return;
        }
        left_ -= static_cast<uint64_t>(n);
        end_ = static_cast<size_t>(n);
    }
    int fd_;
    uint64_t left_, line_, inLine_ = 0;
    char buf_[64 * 1024];
    size_t at_ = 0, end_ = 0;
    bool beyond_ = false, failed_ = false;
};

// SHA-256 of what fd holds from where it stands; false on a read error.
bool DigestOf(int fd, Sha256Digest& digest) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    std::vector<char> buf(256 * 1024);
    while (ok) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(n)) == 1;
    }
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, digest.data(), &length) == 1 && length == digest.size();
    EVP_MD_CTX_free(ctx);
    return ok;
}

// ".track.<pid>.<salt>.<count>.<n>": a temporary file of the series
// TrackFolder::Open names, with the process that made it.
bool LeftoverTemp(std::string_view name, long& pid) {
    constexpr std::string_view head = ".track.";
    if (name.substr(0, head.size()) != head) return false;
    name.remove_prefix(head.size());
    auto field = [&](bool hex, size_t most, uint64_t* value) {
        size_t n = 0;
        uint64_t v = 0;
        while (n < name.size() && n < most + 1) {
            const char c = name[n];
            const int d = c >= '0' && c <= '9'              ? c - '0'
                          : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                          : -1;
            if (d < 0) break;
            v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
            ++n;
        }
        if (n == 0 || n > most) return false;
        name.remove_prefix(n);
        if (value) *value = v;
        return true;
    };
    auto dot = [&] {
        if (name.empty() || name[0] != '.') return false;
        name.remove_prefix(1);
        return true;
    };
    uint64_t p = 0;
    if (!field(false, 10, &p) || !dot() || !field(true, 10, nullptr) || !dot() ||
        !field(true, 16, nullptr) || !dot() || !field(false, 20, nullptr) || !name.empty())
        return false;
    pid = static_cast<long>(p);
    return true;
}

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
    // A run that made the folder and gave up removes it again; one that
    // opened it meanwhile finds it gone once it has the lock, and starts
    // over, a few times at the most.
    for (int attempt = 0;; ++attempt) {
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
            const int err = errno;
            error = err == EWOULDBLOCK ? dir + " is being written by another run"
                                       : dir + ": " + std::strerror(err);
            // The folder may be this run's making, but another run has
            // it now: it stays.
            if (err == EWOULDBLOCK) made_.clear();
            Abandon();
            return false;
        }
        struct stat st;
        if (fstat(fd_, &st) != 0 || st.st_nlink > 0 || attempt == 3) break;
        close(fd_);
        fd_ = -1;
    }
    RemoveLeftovers();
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

void TrackFolder::RemoveLeftovers() {
    const int listing = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) close(listing);
        return;
    }
    // The lock is ours: no other run is writing a series here, so every
    // one found was left by a run that ended without removing it.
    const long self = static_cast<long>(getpid());
    std::vector<std::string> left;
    while (const dirent* e = readdir(d)) {
        long pid = 0;
        if (LeftoverTemp(e->d_name, pid) && pid != self) left.emplace_back(e->d_name);
    }
    closedir(d);
    for (const std::string& name : left) {
        struct stat st;
        if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(fd_, name.c_str(), 0);
    }
}

Outcome TrackFolder::Prepare(std::vector<std::string> names, const ManifestBounds& bounds,
                             std::string& error) {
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
    ReadEarlierManifest(sorted, bounds);
    return Outcome::Done;
}

std::vector<std::string> TrackFolder::TrackFilesHere(const std::vector<std::string>& sorted) const {
    std::vector<std::string> names;
    const int listing = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) close(listing);
        return names;
    }
    while (const dirent* e = readdir(d)) {
        if ((e->d_type == DT_REG || e->d_type == DT_UNKNOWN) && IsTrackFileName(e->d_name) &&
            !std::binary_search(sorted.begin(), sorted.end(), std::string(e->d_name)))
            names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

void TrackFolder::ReadEarlierManifest(const std::vector<std::string>& sorted,
                                      const ManifestBounds& bounds) {
    stale_.clear();
    kept_.clear();
    const int fd = openat(fd_, kManifestName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    // Larger than a manifest of the largest table: not one this command
    // wrote, and not read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > bounds.bytes) {
        close(fd);
        return;
    }
    auto bytes = std::make_unique<BoundedBytes>(fd, bounds.bytes, bounds.line);
    ListedFiles listed(TrackFilesHere(sorted));
    // A manifest this command did not write whole is not trusted with
    // removing anything.
    const bool whole = nlohmann::json::sax_parse(BoundedBytes::Iterator{bytes.get()},
                                                 BoundedBytes::Iterator{}, &listed) &&
                       !bytes->Beyond();
    close(fd);
    if (!whole) return;
    // A name listed twice is vouched for only when both say the same.
    std::stable_sort(listed.files.begin(), listed.files.end(),
                     [](const StaleFile& a, const StaleFile& b) { return a.name < b.name; });
    for (size_t i = 0; i < listed.files.size();) {
        StaleFile f = std::move(listed.files[i]);
        size_t j = i + 1;
        for (; j < listed.files.size() && listed.files[j].name == f.name; ++j)
            if (!listed.files[j].known || listed.files[j].digest != f.digest) f.known = false;
        i = j;
        struct stat old;
        if (fstatat(fd_, f.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode))
            continue;
        if (guard_ && guard_->Holder(old)) continue;
        stale_.push_back(std::move(f));
    }
}

bool TrackFolder::RemoveIfUnchanged(const StaleFile& f) {
    if (!f.known) return false;
    const int fd = openat(fd_, f.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat st, now;
    Sha256Digest digest;
    const bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && DigestOf(fd, digest) &&
                      digest == f.digest;
    close(fd);
    if (!same) return false;
    // Still the file that was read, not one put in its place meanwhile.
    if (fstatat(fd_, f.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino)
        return errno == ENOENT;
    return unlinkat(fd_, f.name.c_str(), 0) == 0 || errno == ENOENT;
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
    // Only files whose bytes are still those the earlier manifest vouched
    // for: one the user changed is kept.
    for (const StaleFile& f : stale_) {
        struct stat st;
        if (fstatat(fd_, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (!RemoveIfUnchanged(f)) kept_.push_back(PathOf(f.name));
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
