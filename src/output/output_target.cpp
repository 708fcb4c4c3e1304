/*
 * Works out, without opening or changing anything, what an output path names. Tidy folds doubled
 * slashes and "/./" so that StreamNumber can spot paths that stand for this process's descriptors.
 * ResolveOutput follows links one hop at a time and asks StreamNumber again at each hop, until it
 * reaches a descriptor, a missing file, a device or a regular file. FolderOf and ShownFolderOf
 * split off the folder part, used both to join a relative link target and in messages.
 */
#include "output/output_target.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace tc {

namespace {

// "/dev//fd/./1" and "/dev/fd/1" name the same descriptor.
std::string Tidy(const std::string& path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/' && !out.empty() && out.back() == '/') continue;
        // A "." counts only when a '/' or the end of the path follows it, so ".." and ".x" are
        // kept; at the end there is no slash to skip.
        if (path[i] == '.' && !out.empty() && out.back() == '/' &&
            (i + 1 == path.size() || path[i + 1] == '/')) {
            ++i;  // "/./": the slash after it is skipped too
            continue;
        }
        out += path[i];
    }
    return out;
}

// The decimal number that is all of text, or -1.
int WholeNumber(const std::string& text) {
    // At most nine digits, so n stays below 10^9 and fits an int; "" gives -1, and "007" gives 7.
    if (text.empty() || text.size() > 9) return -1;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The slash is kept so that FolderOf(p) + target joins directly: "a/b" and "c" give "a/c".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ShownFolderOf(const std::string& path) {
    std::string folder = FolderOf(path);
    if (folder.empty()) return ".";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

int StreamNumber(const std::string& path) {
    // Only absolute paths count, so a relative "dev/stdout" is an ordinary file.
    if (path.empty() || path[0] != '/') return -1;
    const std::string p = Tidy(path);
    if (p == "/dev/stdin") return 0;
    if (p == "/dev/stdout") return 1;
    if (p == "/dev/stderr") return 2;
    const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                      std::string("/proc/thread-self/fd/"), own}) {
        // The rest must be the whole number: "/dev/fd/1x" gives -1 at once, and no later prefix is
        // tried.
        if (p.compare(0, folder.size(), folder) == 0) return WholeNumber(p.substr(folder.size()));
    }
    return -1;
}

bool ResolveOutput(const std::string& path, OutputTarget& target, int& err) {
    target = OutputTarget{};
    std::string p = path == "-" ? "/dev/stdout" : path;
    if (p.empty()) {
        err = ENOENT;
        return false;
    }
    // More than 40 links in a chain end with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        if (const int fd = StreamNumber(p); fd >= 0) {
            // Written as the shell opened it: ">>" appends, a pipe stays one.
            const int flags = fcntl(fd, F_GETFL);
            if (flags < 0 || (flags & O_PATH) || fstat(fd, &target.st) != 0) {
                target.st = {};
                err = EBADF;
                return false;
            }
            target.kind = OutputTarget::Kind::Stream;
            target.fd = fd;
            if ((flags & O_ACCMODE) == O_RDONLY) {
                err = EBADF;  // target still says which file it is
                return false;
            }
            return true;
        }
        // lstat sees a link as itself, so each hop is followed here and checked again as a
        // descriptor name.
        if (lstat(p.c_str(), &target.st) != 0) {
            if (errno != ENOENT) {
                err = errno;
                return false;
            }
            // ENOENT, whether the last name or a folder above it is missing, is taken as a file
            // still to be made.
            target.kind = OutputTarget::Kind::File;
            target.path = p;
            target.exists = false;
            return true;
        }
        if (S_ISLNK(target.st.st_mode)) {
            // A link the user named is followed, as the shell's ">" does.
            char buf[PATH_MAX];
            const ssize_t n = readlink(p.c_str(), buf, sizeof buf);
            if (n < 0 || static_cast<size_t>(n) >= sizeof buf) {
                err = n < 0 ? errno : ENAMETOOLONG;
                return false;
            }
            const std::string next(buf, static_cast<size_t>(n));
            // A relative target is read from the link's own folder: the link "out/x" to "y" gives
            // "out/y".
            p = next[0] == '/' ? next : FolderOf(p) + next;
            continue;
        }
        if (S_ISDIR(target.st.st_mode)) {
            err = EISDIR;
            return false;
        }
        // Anything else that is not a folder, such as a terminal or a pipe, is a Device written as
        // it is.
        target.kind = S_ISREG(target.st.st_mode) ? OutputTarget::Kind::File
                                                 : OutputTarget::Kind::Device;
        target.path = p;
        target.exists = true;
        return true;
    }
    err = ELOOP;
    return false;
}

}  // namespace tc
