#pragma once
// A game file, reached only through range-checked views, so nothing can
// read past its end. A file on disk is mapped, not read: only the pages a
// run looks at (the table, the tracks cut out) come into memory, and its
// digest is taken with positioned reads, so a file of a gigabyte costs a
// run no more memory than one of a megabyte.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tc {

class GameFile {
public:
    GameFile() = default;
    GameFile(GameFile&& other) noexcept { Swap(other); }
    GameFile& operator=(GameFile&& other) noexcept {
        GameFile gone(std::move(*this));
        Swap(other);
        return *this;
    }
    ~GameFile();

    // Opens a regular file. False with error "<path>: <reason>" (path as
    // given, reason the system's words, or "Not a regular file").
    static bool Open(const std::string& path, GameFile& file, std::string& error);
    // A copy of bytes held in memory, exactly as large as they are.
    static GameFile FromBytes(std::string_view bytes);

    uint64_t Size() const { return size_; }
    // Whether [offset, offset + count) lies inside the file.
    bool Contains(uint64_t offset, uint64_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    // The bytes [offset, offset + count); empty unless all of them are inside.
    std::span<const uint8_t> Bytes(uint64_t offset, uint64_t count) const {
        if (!Contains(offset, count) || count == 0) return {};
        return {data_ + offset, static_cast<size_t>(count)};
    }
    // Every byte: every page of a mapped file comes into memory.
    std::span<const uint8_t> All() const { return Bytes(0, size_); }
    bool StartsWith(std::string_view prefix) const;

    // SHA-256 of the whole file, a block at a time. False when the crypto
    // library fails or the file shrank since it was opened.
    // bytesDone, if given, counts the bytes hashed so far.
    bool Sha256(std::array<uint8_t, 32>& digest, std::atomic<uint64_t>* bytesDone = nullptr) const;
    // The whole pages of [offset, offset + count) are not needed again
    // soon: a mapped file gives them back (they are read again if they are).
    void Release(uint64_t offset, uint64_t count) const;

private:
    void Swap(GameFile& other) noexcept;

    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    size_t mapped_ = 0;                // bytes mapped; 0 when held in memory
    std::unique_ptr<uint8_t[]> held_;  // FromBytes, or a file that cannot be mapped
    int fd_ = -1;                      // a mapped file, for positioned reads
};

}  // namespace tc
