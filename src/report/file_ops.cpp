#include "report/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "runtime/runtime.h"

extern char** environ;

namespace tc {

namespace {

constexpr size_t kBlockSize = 256 * 1024;
constexpr int kEndOfInput = -1;  // physical end or byte 26
constexpr int kReadFailed = -2;

struct FileEntry {
    int fd = -1;
    FileMode mode = FileMode::Input;
    bool mayRead = false;
    bool mayWrite = false;
    int64_t column = 1;
    int64_t position = 0;
    // Input: bytes read ahead of the position.
    std::unique_ptr<unsigned char[]> in;
    size_t inPos = 0;
    size_t inLen = 0;
    int readErrno = 0;
    // Output in block mode: items not yet handed to the system.
    bool block = false;
    std::string pending;
};

std::map<int32_t, FileEntry> g_files;
bool g_blockWrites = false;

enum class Shell { Unsettled, BinSh, UsrBinSh };
Shell g_shell = Shell::Unsettled;

FileEntry* Find(int32_t fileNumber) {
    auto it = g_files.find(fileNumber);
    return it == g_files.end() ? nullptr : &it->second;
}

bool FolderOfNameExists(const std::string& name) {
    const size_t slash = name.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    struct stat st;
    // A removed folder that is still someone's current folder has no links left.
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_nlink > 0;
}

int OpenErrorNumber(int err, const std::string& name, FileMode mode) {
    switch (err) {
        case ENOENT: return FolderOfNameExists(name) ? 53 : 76;
        case ENOTDIR: return 76;
        // Output opens do not follow a link in the name's place.
        case ELOOP: return mode == FileMode::Output ? 70 : 53;
        case EACCES: case EPERM: case EROFS: case ETXTBSY: case EISDIR: case EBUSY: return 70;
        case ENXIO: case ENODEV: return 68;
        default: return 53;
    }
}

int WriteErrorNumber(int err) { return (err == EACCES || err == EPERM) ? 70 : 75; }
int ReadErrorNumber(int err) { return err == EACCES ? 70 : 75; }
int DeleteErrorNumber(int err) {
    return (err == EACCES || err == EPERM || err == EROFS || err == EBUSY) ? 55 : 53;
}

// Writes all of data; returns the bytes written and sets err (0 for a
// write that made no progress) when it stopped short.
size_t WriteAll(int fd, const char* data, size_t size, int& err) {
    size_t done = 0;
    err = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            err = n < 0 ? errno : 0;
            break;
        }
    }
    return done;
}

// Hands a block-mode entry's gathered items to the system.
bool FlushBlock(FileEntry& e) {
    if (e.pending.empty()) return true;
    int err;
    const size_t done = WriteAll(e.fd, e.pending.data(), e.pending.size(), err);
    e.position += static_cast<int64_t>(done);
    const bool ok = done == e.pending.size();
    e.pending.clear();
    if (!ok) RaiseError(WriteErrorNumber(err));
    return ok;
}

// The next byte without taking it; kEndOfInput at the end or at a byte 26.
int Peek(FileEntry& e) {
    if (e.inPos == e.inLen) {
        ssize_t n;
        do {
            n = read(e.fd, e.in.get(), kReadChunk);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            e.readErrno = errno;
            return kReadFailed;
        }
        e.inPos = 0;
        e.inLen = static_cast<size_t>(n);
        if (n == 0) return kEndOfInput;
    }
    const int c = e.in[e.inPos];
    return c == 26 ? kEndOfInput : c;
}

void Advance(FileEntry& e) {
    ++e.inPos;
    ++e.position;
}

// Moves bytes up to the first one marked in stop (or the end of input)
// into out, unless out is null. Gives the byte it stopped at, not taken.
int TakeUntil(FileEntry& e, const bool (&stop)[256], std::string* out) {
    for (;;) {
        const int c = Peek(e);
        if (c < 0) return c;
        const unsigned char* begin = e.in.get() + e.inPos;
        const unsigned char* end = e.in.get() + e.inLen;
        const unsigned char* p = begin;
        while (p != end && !stop[*p]) ++p;
        if (out) out->append(reinterpret_cast<const char*>(begin), p - begin);
        e.position += p - begin;
        e.inPos += p - begin;
        if (p != end) return *p == 26 ? kEndOfInput : *p;
    }
}

struct StopSets {
    bool plain[256] = {};
    bool quoted[256] = {};
    bool line[256] = {};
    StopSets() {
        for (unsigned char c : {'\r', '\n', '\x1a'}) line[c] = true;
        for (unsigned char c : {',', '\r', '\n', '\x1a'}) plain[c] = true;
        for (unsigned char c : {'"', '\x1a'}) quoted[c] = true;
    }
};
const StopSets kStops;

// "*" any run, "?" any one character; everything else stands for itself.
bool NameMatches(const char* pattern, const char* name) {
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starP = ++pattern;
            starN = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (starP) {
            pattern = starP;
            name = ++starN;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// Starts sh -c command; false when it could not be started.
bool Spawn(const char* shell, const std::string& command) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // The command starts with the signal settings a fresh process has,
    // whatever this thread blocks or the program ignores.
    sigset_t none, all;
    sigemptyset(&none);
    sigemptyset(&all);
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) sigaddset(&all, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string arg0 = "sh", arg1 = "-c", arg2 = command;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid;
    const int rc = posix_spawn(&pid, shell, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

void AwaitDisplayMode(int mode) {
    SharedFlags& f = Flags();
    f.requestedDisplayMode.store(mode);
    while (f.displayMode.load() != mode && !f.stopRequested.load()) Host().Sleep(16);
}

}  // namespace

void SetBlockWrites(bool on) { g_blockWrites = on; }

void OpenFile(const std::string& name, FileMode mode, int32_t fileNumber) {
    if (ErrorPending()) return;
    if (fileNumber < 1) return RaiseError(52);
    if (Find(fileNumber)) return RaiseError(55);

    // A report never goes through a link planted in its place. An input
    // file is opened without waiting (a FIFO without a writer would hold
    // the open for ever) and must then turn out to be a regular file.
    const int flags = mode == FileMode::Output
                          ? O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW
                          : O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    int fd;
    do {
        fd = open(name.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return RaiseError(OpenErrorNumber(errno, name, mode));
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0) error = 53;
    else if (S_ISDIR(st.st_mode)) error = 70;  // opens for reading, but is no file
    else if (mode == FileMode::Input && !S_ISREG(st.st_mode)) error = 68;
    else if (mode == FileMode::Input && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = 53;
    if (error) {
        close(fd);
        return RaiseError(error);
    }

    FileEntry& e = g_files[fileNumber];
    e.fd = fd;
    e.mode = mode;
    e.mayRead = mode == FileMode::Input;
    e.mayWrite = mode == FileMode::Output;
    e.block = mode == FileMode::Output && g_blockWrites;
    if (e.mayRead) e.in.reset(new unsigned char[kReadChunk]);
}

namespace {

// Binds a file number to a copy of an open descriptor.
void BindDescriptor(int fd, int32_t fileNumber, FileMode mode) {
    if (ErrorPending()) return;
    if (fileNumber < 1) return RaiseError(52);
    if (Find(fileNumber)) return RaiseError(55);
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return RaiseError(errno == EBADF ? 52 : 53);
    FileEntry& e = g_files[fileNumber];
    e.fd = own;
    e.mode = mode;
    e.mayRead = mode == FileMode::Input;
    e.mayWrite = mode == FileMode::Output;
    e.block = mode == FileMode::Output && g_blockWrites;
    if (e.mayRead) e.in.reset(new unsigned char[kReadChunk]);
}

}  // namespace

void OpenOutputDescriptor(int fd, int32_t fileNumber) {
    BindDescriptor(fd, fileNumber, FileMode::Output);
}

void OpenInputDescriptor(int fd, int32_t fileNumber) {
    BindDescriptor(fd, fileNumber, FileMode::Input);
}

void WriteItem(int32_t fileNumber, std::string_view text, bool nextZone, bool endLine) {
    if (ErrorPending()) return;
    FileEntry* e = Find(fileNumber);
    if (!e) return RaiseError(52);
    if (e->mode == FileMode::Input) return RaiseError(54);
    if (!e->mayWrite) return RaiseError(75);

    // The item, its zone spaces and its line end go out as one piece.
    std::string single;
    std::string& out = e->block ? e->pending : single;
    const size_t start = out.size();
    out += text;
    int64_t column = e->column + static_cast<int64_t>(text.size());
    if (nextZone) {
        const int64_t spaces = kZoneWidth - (column - 1) % kZoneWidth;
        out.append(static_cast<size_t>(spaces), ' ');
        column += spaces;
    }
    const size_t lineLength = out.size() - start;
    if (endLine) {
        out += "\r\n";
        column = 1;
    }

    if (e->block) {
        e->column = column;
        if (out.size() >= kBlockSize) FlushBlock(*e);
        return;
    }
    int err;
    const size_t done = WriteAll(e->fd, out.data(), out.size(), err);
    e->position += static_cast<int64_t>(done);
    if (done == out.size()) {
        e->column = column;
    } else {
        // The line stays unfinished; later items count on from what got out.
        e->column += static_cast<int64_t>(std::min(done, lineLength));
        RaiseError(WriteErrorNumber(err));
    }
}

namespace {

// The entry of an input file that may be read, or null with the error raised.
FileEntry* ReadableEntry(int32_t fileNumber) {
    FileEntry* e = Find(fileNumber);
    if (!e) RaiseError(52);
    else if (e->mode == FileMode::Output) RaiseError(54);
    else if (!e->mayRead) RaiseError(75);
    else return e;
    return nullptr;
}

// Takes a line end that reading stopped at: CR LF and LF CR count as one.
void TakeLineEnd(FileEntry& e, int end) {
    Advance(e);
    const int pair = end == '\r' ? '\n' : '\r';
    const int next = Peek(e);
    if (next == pair) Advance(e);
    else if (next == kReadFailed) RaiseError(ReadErrorNumber(e.readErrno));
}

// Runs one of the readers below on an input file. A text too large for the
// memory there is raises 7 and leaves the target as it was.
void ReadWith(void (*reader)(FileEntry&, std::string&), int32_t fileNumber,
              std::string& target) {
    if (ErrorPending()) return;
    FileEntry* found = ReadableEntry(fileNumber);
    if (!found) return;
    try {
        reader(*found, target);
    } catch (const std::bad_alloc&) {
        RaiseError(7);
    }
}

void ReadFieldFrom(FileEntry& e, std::string& target) {
    int c;
    while ((c = Peek(e)) == ' ' || c == '\t') Advance(e);
    if (c == kReadFailed) return RaiseError(ReadErrorNumber(e.readErrno));
    if (c == kEndOfInput) {
        target.clear();
        return RaiseError(62);
    }

    std::string field;
    int end;
    if (c == '"') {
        Advance(e);
        end = TakeUntil(e, kStops.quoted, &field);
        if (end == '"') {
            Advance(e);
            end = TakeUntil(e, kStops.plain, nullptr);
        }
    } else {
        end = TakeUntil(e, kStops.plain, &field);
        const size_t keep = field.find_last_not_of(" \t");
        field.resize(keep == std::string::npos ? 0 : keep + 1);
    }
    if (end == kReadFailed) return RaiseError(ReadErrorNumber(e.readErrno));

    // The field is complete; take its comma or line end.
    if (end == ',') {
        Advance(e);
    } else if (end == '\r' || end == '\n') {
        TakeLineEnd(e, end);
    }
    target = std::move(field);
}

void ReadLineFrom(FileEntry& e, std::string& target) {
    const int first = Peek(e);
    if (first == kReadFailed) return RaiseError(ReadErrorNumber(e.readErrno));
    if (first == kEndOfInput) {
        target.clear();
        return RaiseError(62);
    }
    std::string line;
    const int end = TakeUntil(e, kStops.line, &line);
    if (end == kReadFailed) return RaiseError(ReadErrorNumber(e.readErrno));
    if (end == '\r' || end == '\n') TakeLineEnd(e, end);
    target = std::move(line);
}

void ReadToEndFrom(FileEntry& e, std::string& target) {
    std::string text(reinterpret_cast<const char*>(e.in.get()) + e.inPos, e.inLen - e.inPos);
    e.position += static_cast<int64_t>(e.inLen - e.inPos);
    e.inPos = e.inLen;
    for (;;) {
        const ssize_t n = read(e.fd, e.in.get(), kReadChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return RaiseError(ReadErrorNumber(errno));
        if (n == 0) break;
        text.append(reinterpret_cast<const char*>(e.in.get()), static_cast<size_t>(n));
        e.position += n;
    }
    if (text.empty()) {
        target.clear();
        return RaiseError(62);
    }
    target = std::move(text);
}

}  // namespace

void ReadField(int32_t fileNumber, std::string& target) {
    ReadWith(ReadFieldFrom, fileNumber, target);
}

void ReadLine(int32_t fileNumber, std::string& target) {
    ReadWith(ReadLineFrom, fileNumber, target);
}

void ReadToEnd(int32_t fileNumber, std::string& target) {
    ReadWith(ReadToEndFrom, fileNumber, target);
}

void CloseFile(int32_t fileNumber) {
    if (ErrorPending()) return;
    auto it = g_files.find(fileNumber);
    if (it == g_files.end()) return;
    FileEntry& e = it->second;
    // Only block mode holds anything back, and its losses must not pass
    // unnoticed.
    bool ok = true;
    if (e.block) ok = FlushBlock(e);
    const int rc = close(e.fd);
    if (e.block && ok && rc != 0 && errno != EINTR) RaiseError(WriteErrorNumber(errno));
    g_files.erase(it);
}

void CloseAllFiles() {
    // A program thread left stuck in a system call may still be using an
    // entry and its descriptor: then only what was held back is written,
    // and descriptors and entries go with the process, which ends at once.
    const bool left = Flags().programThreadLeft.load();
    for (auto& [number, e] : g_files) {
        if (e.block && !e.pending.empty()) {
            int err;
            WriteAll(e.fd, e.pending.data(), e.pending.size(), err);
        }
        if (!left) close(e.fd);
    }
    if (!left) g_files.clear();
}

void DeleteFiles(const std::string& pattern) {
    if (ErrorPending()) return;
    const size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    const std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);

    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return RaiseError(53);
    std::vector<std::string> matches;
    const int dfd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (!NameMatches(last.c_str(), entry->d_name)) continue;
        struct stat st;
        if (fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            continue;
        matches.emplace_back(entry->d_name);
    }
    closedir(dir);

    if (matches.empty()) return RaiseError(53);
    for (const std::string& name : matches) {
        if (unlink((folder + name).c_str()) != 0) return RaiseError(DeleteErrorNumber(errno));
    }
}

void RunShellCommand(const std::string& command) {
    if (ErrorPending()) return;
    SharedFlags& f = Flags();
    const int fullScreen = f.displayMode.load();
    if (fullScreen != 0) AwaitDisplayMode(0);

    f.eventHold.store(true);
    if (g_shell == Shell::Unsettled)
        g_shell = Spawn("/bin/sh", "exit 0") ? Shell::BinSh : Shell::UsrBinSh;
    Spawn(g_shell == Shell::BinSh ? "/bin/sh" : "/usr/bin/sh", command);
    f.eventHold.store(false);

    if (fullScreen != 0) AwaitDisplayMode(fullScreen);
}

}  // namespace tc
