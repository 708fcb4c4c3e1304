#include "rom/game_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tc {

namespace {

// Offsets are 32-bit everywhere after this, so a larger file has no use.
constexpr uint64_t kLargest = uint64_t{1} << 32;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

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

    // Exactly as large as the file, so a sanitizer sees any read beyond it.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[expected ? expected : 1]);
    uint64_t got = 0;
    while (got < expected) {
        const ssize_t n = read(fd.get(), bytes.get() + got, expected - got);
        if (n > 0) got += static_cast<uint64_t>(n);
        else if (n == 0) break;  // shrank since fstat: what is there is the file
        else if (errno != EINTR) return fail(std::strerror(errno));
    }
    file.bytes_ = std::move(bytes);
    file.size_ = got;
    return true;
}

GameFile GameFile::FromBytes(std::string_view bytes) {
    GameFile file;
    file.bytes_.reset(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    if (!bytes.empty()) std::memcpy(file.bytes_.get(), bytes.data(), bytes.size());
    file.size_ = bytes.size();
    return file;
}

bool GameFile::StartsWith(std::string_view prefix) const {
    const auto head = Bytes(0, prefix.size());
    return !prefix.empty() && !head.empty() &&
           std::memcmp(head.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace tc
