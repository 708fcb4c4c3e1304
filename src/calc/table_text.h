#pragma once
// One text of the track tables. A megabyte of pointers makes three quarters
// of a million of them, all of one to nine characters, so a text of up to
// 15 characters lives inside its own 16 bytes (half a std::string); only a
// longer one, which the tables never get from the tool itself, goes to the
// heap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace tc {

class TableText {
public:
    TableText() noexcept { bytes_[kTag] = 0; }
    explicit TableText(std::string_view text) { Set(text); }
    TableText(const TableText& other) { Set(other.View()); }
    TableText(TableText&& other) noexcept { Take(other); }
    ~TableText() { Free(); }

    TableText& operator=(const TableText& other) {
        if (this != &other) *this = other.View();
        return *this;
    }
    TableText& operator=(TableText&& other) noexcept {
        if (this != &other) {
            Free();
            Take(other);
        }
        return *this;
    }
    TableText& operator=(std::string_view text) {
        TableText fresh(text);  // the text may be a part of this one
        return *this = std::move(fresh);
    }

    std::string_view View() const noexcept {
        if (OnHeap()) return {HeapData(), HeapSize()};
        return {bytes_, static_cast<unsigned char>(bytes_[kTag])};
    }
    operator std::string_view() const noexcept { return View(); }
    size_t size() const noexcept { return View().size(); }
    bool empty() const noexcept { return size() == 0; }

    friend bool operator==(const TableText& a, std::string_view b) noexcept { return a.View() == b; }
    friend std::ostream& operator<<(std::ostream& out, const TableText& t) { return out << t.View(); }

private:
    static constexpr size_t kInline = 15;
    static constexpr size_t kTag = 15;  // the inline length, or kHeap
    static constexpr unsigned char kHeap = 0xFF;

    bool OnHeap() const noexcept { return static_cast<unsigned char>(bytes_[kTag]) == kHeap; }
    char* HeapData() const noexcept {
        char* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    uint32_t HeapSize() const noexcept {
        uint32_t n;
        std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
        return n;
    }
    void Set(std::string_view text);
    void Take(TableText& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[kTag] = 0;
    }
    void Free() noexcept {
        if (OnHeap()) delete[] HeapData();
        bytes_[kTag] = 0;
    }

    alignas(8) char bytes_[16];
};

static_assert(sizeof(TableText) == 16);

}  // namespace tc
