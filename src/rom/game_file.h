#pragma once
// A game file held whole in memory: its bytes are only reached through
// range-checked views, so nothing can read past its end.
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
    GameFile(GameFile&&) noexcept = default;
    GameFile& operator=(GameFile&&) noexcept = default;

    // Reads a regular file whole. False with error "<path>: <reason>" (path
    // as given, reason the system's words, or "Not a regular file").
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
        return {bytes_.get() + offset, static_cast<size_t>(count)};
    }
    std::span<const uint8_t> All() const { return Bytes(0, size_); }
    bool StartsWith(std::string_view prefix) const;

private:
    std::unique_ptr<uint8_t[]> bytes_;
    uint64_t size_ = 0;
};

}  // namespace tc
