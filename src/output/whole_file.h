#pragma once
// Output files that are written whole or not at all: a regular file (or a
// new one) is written into a temporary file beside it and renamed over it
// only when everything got out; a device, a pipe or standard output ("-")
// is written directly and never replaced. Temporary files are removed on
// failure, on destruction and when SIGINT, SIGTERM or SIGHUP end the
// process (see InstallTempFileCleanup).
#include <cstddef>
#include <string>
#include <string_view>

namespace tc {

class WholeFile {
public:
    WholeFile() = default;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile();

    // Opens the destination; "-" is standard output. A symbolic link is
    // followed to the file it names, which is then the one replaced. False
    // with error set to "<path>: <reason>" (path as given, reason strerror).
    bool Open(const std::string& path, std::string& error);
    // Gathers bytes and hands them to the system in large blocks. A failure
    // is kept and reported by Commit; later writes are dropped.
    void Write(std::string_view bytes);
    void Write(const char* data, size_t size) { Write(std::string_view(data, size)); }
    // Flushes, closes and puts the file in place. False with error set;
    // the destination is then untouched (a direct one may hold a part).
    bool Commit(std::string& error);
    // Gives up: a temporary file is removed, the destination is untouched.
    void Abandon();

    bool IsDirect() const { return direct_; }

private:
    bool Flush();
    void WriteOut(const char* data, size_t size);
    std::string Failure(int err) const;

    std::string shown_;   // the path as given, for messages
    std::string target_;  // the file that is replaced (links followed)
    std::string temp_;    // the temporary file; empty when direct
    int fd_ = -1;
    bool ownsFd_ = false;
    bool direct_ = false;
    int errno_ = 0;       // first failure, 0 while all is well
    int tempSlot_ = -1;
    std::string buffer_;
};

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove every
// temporary file still open, then end the process as the signal would;
// SIGPIPE is ignored, so a closed pipe is an ordinary write error. Once per
// process, before the first WholeFile is opened.
void InstallTempFileCleanup();

}  // namespace tc
