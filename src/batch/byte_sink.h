#pragma once
// Where the formats put their bytes, and the gathering of small pieces
// into large blocks on the way.
#include <cstring>
#include <string>
#include <string_view>

namespace tc {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Put(std::string_view bytes) = 0;
};

class StringSink final : public ByteSink {
public:
    std::string bytes;
    void Put(std::string_view b) override { bytes.append(b); }
};

// Gathers small pieces and hands them on in large blocks.
class Blocks {
public:
    explicit Blocks(ByteSink& sink) : sink_(sink) {}
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    ~Blocks() { Flush(); }

    void Flush() {
        if (used_) sink_.Put(std::string_view(buf_, used_));
        used_ = 0;
    }
    // Room for at least n more bytes (n at most half a block).
    char* Room(size_t n) {
        if (used_ + n > sizeof buf_) Flush();
        return buf_ + used_;
    }
    void Used(char* end) { used_ = static_cast<size_t>(end - buf_); }
    void Put(std::string_view s) {
        if (s.empty()) return;
        if (s.size() > sizeof buf_ / 2) {
            Flush();
            sink_.Put(s);
            return;
        }
        char* p = Room(s.size());
        std::memcpy(p, s.data(), s.size());
        Used(p + s.size());
    }

private:
    ByteSink& sink_;
    char buf_[1 << 16];
    size_t used_ = 0;
};

}  // namespace tc
