#include "rom/game_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "output/temp_files.h"

namespace tc {

namespace {

// Offsets are 32-bit everywhere after this, so a larger file has no use.
constexpr uint64_t kLargest = uint64_t{1} << 32;
constexpr size_t kHashBlock = 1 << 20;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A mapped file that shrinks under the run (someone else truncates it)
// raises SIGBUS at the first page past its new end. That is reported as a
// failure of the run, without temporary files, rather than as a crash.
std::atomic<uintptr_t> g_mapStart{0}, g_mapEnd{0};
char g_busMessage[PATH_MAX + 128];
std::atomic<size_t> g_busLength{0};

extern "C" void GameFileShrank(int sig, siginfo_t* info, void*) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (at >= g_mapStart.load() && at < g_mapEnd.load()) {
        RemoveRecordedTempFiles();
        const ssize_t ignored = write(STDERR_FILENO, g_busMessage, g_busLength.load());
        (void)ignored;
        _exit(1);
    }
    signal(sig, SIG_DFL);  // anything else: the fault happens again, unhandled
}

void WatchMapping(const std::string& path, const uint8_t* start, size_t length) {
    const std::string message = std::string(program_invocation_short_name) + ": " + path +
                                ": the file shrank while it was read\n";
    const size_t n = std::min(message.size(), sizeof g_busMessage);
    std::memcpy(g_busMessage, message.data(), n);
    g_busLength.store(n);
    g_mapStart.store(reinterpret_cast<uintptr_t>(start));
    g_mapEnd.store(reinterpret_cast<uintptr_t>(start) + length);
    static const bool installed = [] {
        struct sigaction sa {};
        sa.sa_sigaction = GameFileShrank;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        return sigaction(SIGBUS, &sa, nullptr) == 0;
    }();
    (void)installed;
}

}  // namespace

GameFile::~GameFile() {
    if (mapped_) {
        if (g_mapStart.load() == reinterpret_cast<uintptr_t>(data_)) {
            g_mapStart.store(0);
            g_mapEnd.store(0);
        }
        munmap(const_cast<uint8_t*>(data_), mapped_);
    }
    if (fd_ >= 0) close(fd_);
}

void GameFile::Swap(GameFile& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(mapped_, other.mapped_);
    std::swap(held_, other.held_);
    std::swap(fd_, other.fd_);
}

bool GameFile::Open(const std::string& path, GameFile& file, std::string& error) {
    auto fail = [&](const char* reason) {
        error = (path.empty() ? "''" : path) + ": " + reason;
        return false;
    };
    if (path.empty()) return fail(std::strerror(ENOENT));
    // Non-blocking, so a named pipe given by mistake cannot hang the open.
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return fail(std::strerror(errno));
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail("Not a regular file");
    const uint64_t expected = static_cast<uint64_t>(st.st_size);
    if (expected > kLargest) return fail(std::strerror(EFBIG));

    GameFile opened;
    if (expected > 0) {
        void* map = mmap(nullptr, expected, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (map != MAP_FAILED) {
            opened.data_ = static_cast<const uint8_t*>(map);
            opened.size_ = expected;
            opened.mapped_ = static_cast<size_t>(expected);
            opened.fd_ = fd.release();
            WatchMapping(path, opened.data_, opened.mapped_);
            file = std::move(opened);
            return true;
        }
    }
    // A file system that cannot map: read whole, exactly as large as the
    // file, so a sanitizer sees any read beyond it.
    opened.held_.reset(new uint8_t[expected ? expected : 1]);
    uint64_t got = 0;
    while (got < expected) {
        const ssize_t n = read(fd.get(), opened.held_.get() + got, expected - got);
        if (n > 0) got += static_cast<uint64_t>(n);
        else if (n == 0) break;  // shrank since fstat: what is there is the file
        else if (errno != EINTR) return fail(std::strerror(errno));
    }
    opened.data_ = opened.held_.get();
    opened.size_ = got;
    file = std::move(opened);
    return true;
}

GameFile GameFile::FromBytes(std::string_view bytes) {
    GameFile file;
    file.held_.reset(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    if (!bytes.empty()) std::memcpy(file.held_.get(), bytes.data(), bytes.size());
    file.data_ = file.held_.get();
    file.size_ = bytes.size();
    return file;
}

bool GameFile::StartsWith(std::string_view prefix) const {
    const auto head = Bytes(0, prefix.size());
    return !prefix.empty() && !head.empty() &&
           std::memcmp(head.data(), prefix.data(), prefix.size()) == 0;
}

bool GameFile::Sha256(std::array<uint8_t, 32>& digest, std::atomic<uint64_t>* bytesDone) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    if (ok && fd_ < 0) {
        ok = EVP_DigestUpdate(ctx, data_, size_) == 1;
        if (bytesDone) *bytesDone += size_;
    } else if (ok) {
        // Through the page cache rather than the mapping: the pages are
        // never the process's own, so a large file leaves its memory alone.
        std::unique_ptr<uint8_t[]> block(new uint8_t[kHashBlock]);
        for (uint64_t at = 0; ok && at < size_;) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(kHashBlock, size_ - at));
            const ssize_t n = pread(fd_, block.get(), want, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0 && EVP_DigestUpdate(ctx, block.get(), static_cast<size_t>(n)) == 1;
            at += n > 0 ? static_cast<uint64_t>(n) : 0;
            if (bytesDone && n > 0) *bytesDone += static_cast<uint64_t>(n);
        }
    }
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, digest.data(), &length) == 1 && length == digest.size();
    EVP_MD_CTX_free(ctx);
    return ok;
}

void GameFile::Release(uint64_t offset, uint64_t count) const {
    if (!mapped_ || !Contains(offset, count)) return;
    // Whole pages only: a page shared with a neighbouring track stays.
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t first = (offset + page - 1) / page * page, end = (offset + count) / page * page;
    if (end > first)
        madvise(const_cast<uint8_t*>(data_) + first, static_cast<size_t>(end - first), MADV_DONTNEED);
}

}  // namespace tc
