#pragma once
// Output files that are written whole or not at all: a regular file (or a
// new one) is written into a temporary file beside it and renamed over it
// only when everything got out; a device, a pipe, standard output ("-") or
// a descriptor of this process named as /dev/stdout, /dev/fd/N and the
// like is written directly and never replaced. Temporary files are made
// and removed through a descriptor of their folder, recorded for the
// signal handlers of InstallTempFileCleanup.
#include <cstddef>
#include <string>
#include <string_view>

#include "output/temp_files.h"

namespace tc {

class WholeFile {
public:
    WholeFile() = default;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile();

    // Opens the destination (see ResolveOutput): a symbolic link is
    // followed to the file it names, which is then the one replaced, unless
    // followLink is false: then a link there is refused ("<path>: a
    // symbolic link stands there; ..."). False with error "<path>:
    // <reason>" (path as given, reason strerror), or "cannot create a file
    // in <folder>: <reason>" when the folder refuses the temporary file.
    bool Open(const std::string& path, std::string& error, bool followLink = true);
    // Gathers bytes and hands them to the system in large blocks. A failure
    // is kept and reported by Finish or Commit; later writes are dropped.
    void Write(std::string_view bytes);
    void Write(const char* data, size_t size) { Write(std::string_view(data, size)); }
    // Sends every byte on and closes the temporary file, so that a write
    // that fails does so before anything is put in place. False with error;
    // the destination is then untouched (a direct one may hold a part).
    bool Finish(std::string& error);
    // Finishes if that is not done, then puts the file in place.
    bool Commit(std::string& error);
    // Gives up: a temporary file is removed, the destination is untouched.
    void Abandon();

    bool IsDirect() const { return direct_; }

private:
    bool Flush();
    void WriteOut(const char* data, size_t size);
    std::string Failure(int err) const;
    void CloseFolder();

    std::string shown_;   // the path as given, for messages
    std::string name_;    // the file's name in its folder (links followed)
    std::string temp_;    // the temporary file's name there; empty when direct
    int folder_ = -1;     // descriptor of the folder, while a temporary file lives
    int fd_ = -1;
    bool ownsFd_ = false;
    bool direct_ = false;
    bool finished_ = false;
    int errno_ = 0;       // first failure, 0 while all is well
    int tempSlot_ = -1;
    std::string buffer_;
};

}  // namespace tc
