#include "output/output_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "output/output_target.h"

namespace tc {

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(-1); }
    void Reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Where a path leads once opened: a file that is there, or a place below
// the deepest folder that is there.
struct Walked {
    Place place;
    bool exists = false;
    struct stat st {};
};

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : "/") + n;
    return text;
}

// Follows path name by name as the kernel will when the run opens it. In
// folders that exist, links are followed and ".." is the real parent; a
// name that is not there starts the part still to be made, where the rest
// is applied to the names alone (a folder the run makes is a plain folder,
// its ".." the folder above). Going through a folder still to be made is
// only possible when the run makes it: making collects them (the folder of
// --extract, made like mkdir -p, which cannot make one that a link names),
// made lists them (any other output). False when opening would fail.
bool Walk(const std::string& path, const std::vector<Place>* made, std::vector<Place>* making,
          Walked& w) {
    struct Name {
        std::string text;
        bool fromLink;
    };
    std::deque<Name> names;
    auto prepend = [&](const std::string& p, bool fromLink) {
        std::vector<Name> parts;
        size_t from = 0;
        for (;;) {
            const size_t slash = p.find('/', from);
            parts.push_back({p.substr(from, slash - from), fromLink});
            if (slash == std::string::npos) break;
            from = slash + 1;
        }
        if (!p.empty() && p[0] == '/') parts.erase(parts.begin());
        names.insert(names.begin(), parts.begin(), parts.end());
    };
    if (path.empty()) return false;
    Fd dir(open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    prepend(path, false);
    std::vector<std::string> missing;  // below dir, still to be made
    std::string file;                  // an existing file the path ends at
    struct stat st {};
    int links = 0;
    auto here = [&](const std::vector<std::string>& below) -> std::optional<Place> {
        struct stat d;
        if (fstat(dir.get(), &d) != 0) return std::nullopt;
        return Place{KeyOf(d), Joined(below)};
    };
    while (!names.empty()) {
        if (dir.get() < 0) return false;
        const Name name = names.front();
        names.pop_front();
        if (!file.empty()) return false;  // a file is no folder
        if (!missing.empty()) {
            // Going through a folder not there yet: only one the run makes.
            if (!making) {
                const std::optional<Place> p = made ? here(missing) : std::nullopt;
                if (!p || std::find(made->begin(), made->end(), *p) == made->end()) return false;
            }
            if (name.text == "..") missing.pop_back();
            if (name.text.empty() || name.text == "." || name.text == "..") continue;
            if (making && name.fromLink) return false;
            missing.push_back(name.text);
            if (making) {
                const std::optional<Place> p = here(missing);
                if (!p) return false;
                making->push_back(*p);
            }
            continue;
        }
        if (name.text.empty() || name.text == ".") continue;
        if (name.text == "..") {
            dir.Reset(openat(dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            continue;
        }
        struct stat s;
        if (fstatat(dir.get(), name.text.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return false;
            missing.push_back(name.text);
            if (making) {
                if (name.fromLink) return false;
                const std::optional<Place> p = here(missing);
                if (!p) return false;
                making->push_back(*p);
            }
            continue;
        }
        if (S_ISLNK(s.st_mode)) {
            char buf[PATH_MAX];
            const ssize_t n = readlinkat(dir.get(), name.text.c_str(), buf, sizeof buf);
            if (++links > 40 || n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
            const std::string target(buf, static_cast<size_t>(n));
            if (target[0] == '/') dir.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            prepend(target, true);
            continue;
        }
        if (S_ISDIR(s.st_mode)) {
            dir.Reset(openat(dir.get(), name.text.c_str(),
                             O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            continue;
        }
        file = name.text;
        st = s;
    }
    if (dir.get() < 0) return false;
    const std::optional<Place> p = here(file.empty() ? missing : std::vector<std::string>{file});
    if (!p) return false;
    w.place = *p;
    w.exists = !file.empty() || missing.empty();
    if (!file.empty()) w.st = st;
    else if (missing.empty() && fstat(dir.get(), &w.st) != 0) return false;
    return true;
}

}  // namespace

bool IsTrackFileName(std::string_view name) {
    constexpr std::string_view head = "track_", tail = ".bin";
    if (name.size() <= head.size() + tail.size() || name.substr(0, head.size()) != head ||
        name.substr(name.size() - tail.size()) != tail)
        return false;
    std::string_view number = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (number[0] == '-') number.remove_prefix(1);
    if (number.empty()) return false;
    for (char c : number)
        if (c < '0' || c > '9') return false;
    return true;
}

void OutputGuard::AddInput(const std::string& what, const std::string& path) {
    struct stat st;
    const bool seen = path == "-" ? fstat(STDIN_FILENO, &st) == 0 : stat(path.c_str(), &st) == 0;
    if (!seen || !S_ISREG(st.st_mode)) return;
    inputs_.push_back({path == "-" ? "standard input" : what + " " + Quoted(path), KeyOf(st)});
}

void OutputGuard::AddOutput(const std::string& option, const std::string& path) {
    Output out;
    out.named = path != "-";
    out.label = out.named ? option + " " + Quoted(path) : "standard output";
    out.path = path;
    outputs_.push_back(std::move(out));
}

void OutputGuard::AddTrackFolder(const std::string& option, const std::string& dir) {
    folder_ = Folder{option + " " + Quoted(dir), dir, std::nullopt, {}};
}

void OutputGuard::Resolve(Output& out) const {
    out.file.reset();
    out.place.reset();
    out.stream = -1;
    OutputTarget target;
    int err = 0;
    if (!ResolveOutput(out.path, target, err)) {
        // A descriptor open for reading only cannot be written, but when it
        // is an input the user is told so rather than that it is read-only.
        if (target.kind == OutputTarget::Kind::Stream && S_ISREG(target.st.st_mode))
            out.file = KeyOf(target.st);
        return;  // the open reports it
    }
    switch (target.kind) {
        case OutputTarget::Kind::Stream:
            out.stream = target.fd;
            if (S_ISREG(target.st.st_mode)) out.file = KeyOf(target.st);
            break;
        case OutputTarget::Kind::Device: break;
        case OutputTarget::Kind::File: {
            Walked w;
            if (!Walk(target.path, folder_ ? &folder_->made : nullptr, nullptr, w)) break;
            if (w.exists && !S_ISREG(w.st.st_mode)) break;  // the open reports it
            out.place = w.place;
            if (w.exists) out.file = KeyOf(w.st);
            break;
        }
    }
}

bool OutputGuard::Check(std::string& message) {
    if (folder_) {
        folder_->made.clear();
        Walked w;
        if (Walk(folder_->path, nullptr, &folder_->made, w)) folder_->place = w.place;
        else folder_->made.clear();
    }
    for (Output& out : outputs_) Resolve(out);
    for (size_t k = 0; k < outputs_.size(); ++k) {
        const Output& out = outputs_[k];
        const std::string advice = out.named ? "; give another name" : "; send it elsewhere";
        for (const Input& in : inputs_) {
            if (out.file && *out.file == in.key) {
                message = out.label + " is " + in.label + advice;
                return false;
            }
        }
        for (size_t j = 0; j < k; ++j) {
            const Output& other = outputs_[j];
            const bool same = (out.file && other.file && *out.file == *other.file) ||
                              (out.place && other.place && *out.place == *other.place) ||
                              (out.stream >= 0 && out.stream == other.stream);
            if (same) {
                message = out.label + " is the same file as " + other.label + advice;
                return false;
            }
        }
        if (!folder_ || !folder_->place || !out.place) continue;
        const Place& dir = *folder_->place;
        if (*out.place == dir) {
            message = out.label + " is the folder of " + folder_->label + advice;
            return false;
        }
        const size_t slash = out.place->rest.rfind('/');
        const Place parent{out.place->folder,
                           slash == std::string::npos ? "" : out.place->rest.substr(0, slash)};
        const std::string name =
            slash == std::string::npos ? out.place->rest : out.place->rest.substr(slash + 1);
        if (parent == dir && (name == kManifestName || IsTrackFileName(name))) {
            message = out.label + (name == kManifestName ? " is the manifest of " : " is a track file of ") +
                      folder_->label + advice;
            return false;
        }
    }
    return true;
}

const std::string* OutputGuard::Holder(const struct stat& st) const {
    const FileKey key = KeyOf(st);
    for (const Input& in : inputs_)
        if (in.key == key) return &in.label;
    for (const Output& out : outputs_)
        if (out.file && *out.file == key) return &out.label;
    return nullptr;
}

}  // namespace tc
