#pragma once
// Synthetic game-file bytes, shared by the game-file tests of the library
// and of the command.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tc::test {

// Bytes that differ from offset to offset, so a slice from the wrong place
// never matches by chance.
inline std::string Noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed | 1;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

}  // namespace tc::test
