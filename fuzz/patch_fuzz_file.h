#pragma once
// What the patch fuzz targets share: the file a patch is made for or applied
// to, taken from the input's first two bytes (its size, little-endian, up
// to 4 KB), its bytes its offsets times 7; and the check that ends a run.
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tc::fuzz {

inline void Check(bool ok) {
    if (!ok) std::abort();
}

// Needs two bytes of input.
inline std::vector<uint8_t> FileFromSize(const uint8_t* data) {
    std::vector<uint8_t> file((data[0] | data[1] << 8) % 4097);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
    return file;
}

}  // namespace tc::fuzz
