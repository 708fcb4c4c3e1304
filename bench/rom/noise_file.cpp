// A game file of no known kind for the table-scan figures: SIZE bytes of
// noise, the same every time.
//
//   noise_file FILE SIZE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: noise_file FILE SIZE\n");
        return 2;
    }
    const size_t size = std::strtoull(argv[2], nullptr, 10);
    std::vector<unsigned char> bytes(size);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (unsigned char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<unsigned char>(x >> 56);
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(bytes.data(), 1, size, out) != size || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
