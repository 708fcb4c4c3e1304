/*
 * A single-producer, single-consumer ring. Each side stores only its own index, with release, and
 * reads the other's with acquire, so a slot is written before the index that reveals it. One slot
 * stays empty so that full and empty differ.
 */
#include "console/key_buffer.h"

namespace tc {

bool KeyBuffer::Push(KeyEntry entry) {
    const uint8_t w = write_.load(std::memory_order_relaxed);
    const uint8_t next = (w + 1) % kSlots;
    if (next == read_.load(std::memory_order_acquire)) return false;
    // The character goes in the low byte and the scan in the high byte, and Pop unpacks them the
    // same way.
    slots_[w].store(static_cast<uint16_t>(entry.character | (entry.scan << 8)),
                    std::memory_order_relaxed);
    write_.store(next, std::memory_order_release);
    return true;
}

std::optional<KeyEntry> KeyBuffer::Pop() {
    const uint8_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return std::nullopt;
    const uint16_t v = slots_[r].load(std::memory_order_relaxed);
    read_.store((r + 1) % kSlots, std::memory_order_release);
    return KeyEntry{static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
}

int KeyBuffer::Pending() const {
    const int r = read_.load(std::memory_order_acquire);
    const int w = write_.load(std::memory_order_acquire);
    // Adding kSlots keeps the result non-negative after write wraps past read: read 14 and write 2
    // give 4.
    return (w - r + kSlots) % kSlots;
}

void KeyBuffer::Clear() {
    read_.store(0);
    write_.store(0);
}

}  // namespace tc
