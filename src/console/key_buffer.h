#pragma once
// The keyboard ring: 16 slots, at most 15 keys pending. The event thread
// only moves the write index, the program thread only the read index.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace tc {

struct KeyEntry {
    uint8_t character = 0;
    uint8_t scan = 0;
    bool operator==(const KeyEntry&) const = default;
};

class KeyBuffer {
public:
    static constexpr int kSlots = 16;

    bool Push(KeyEntry entry);          // event thread; false when full
    std::optional<KeyEntry> Pop();      // program thread
    int Pending() const;
    void Clear();                       // start-up only, before the threads share it

private:
    std::array<std::atomic<uint16_t>, kSlots> slots_{};
    std::atomic<uint8_t> read_{0};
    std::atomic<uint8_t> write_{0};
};

}  // namespace tc
