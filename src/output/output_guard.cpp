#include "output/output_guard.h"

#include <unistd.h>

#include "output/output_target.h"

namespace tc {

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

Place PlaceOf(const std::string& path, int depth = 0);

// A folder: itself when it exists, else where it would be made.
Place FolderPlace(const std::string& dir, int depth) {
    const std::string d = WithoutTrailingSlashes(dir.empty() ? "." : dir);
    struct stat st;
    if (stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {KeyOf(st), ""};
    if (d == "/" || d == "." || depth > 256) return {{}, d};
    return PlaceOf(d, depth + 1);
}

Place PlaceOf(const std::string& path, int depth) {
    const std::string folder = FolderOf(path);
    const std::string name = path.substr(folder.size());
    Place p = FolderPlace(folder.empty() ? "." : folder, depth);
    p.rest = p.rest.empty() ? name : p.rest + "/" + name;
    return p;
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
    OutputTarget target;
    int err = 0;
    if (!ResolveOutput(path, target, err)) return;  // the open reports it
    switch (target.kind) {
        case OutputTarget::Kind::Stream:
            out.stream = target.fd;
            if (S_ISREG(target.st.st_mode)) out.file = KeyOf(target.st);
            break;
        case OutputTarget::Kind::Device: return;
        case OutputTarget::Kind::File:
            out.place = PlaceOf(target.path);
            if (target.exists) out.file = KeyOf(target.st);
            break;
    }
    outputs_.push_back(std::move(out));
}

void OutputGuard::AddTrackFolder(const std::string& option, const std::string& dir) {
    folder_ = Folder{option + " " + Quoted(dir), FolderPlace(dir, 0)};
}

bool OutputGuard::Check(std::string& message) const {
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
        if (!folder_ || !out.place) continue;
        const Place& dir = folder_->place;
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
