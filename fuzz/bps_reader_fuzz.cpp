// BPS patches from random bytes, applied as --apply applies them: never a
// read or write outside the patch, the file or the result (each an
// exact-size heap copy), one line when refused, nothing made then, and
// what it makes has the size and CRC32 the patch names. The reader alone;
// the writer's round trip is patch_writers_fuzz.cpp.
//
// Input: one byte of flags, then the patch. The file is as large as the
// patch says (up to 64 KB, its bytes its offsets times 7). Unless flag 1
// is set, the patch's source and patch CRC32s are made right first, so
// that the actions are reached rather than a mismatch.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "patch/bps_patch.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The source size after the magic, by the format's rule; 0 when none.
uint64_t DeclaredSource(const std::vector<uint8_t>& p) {
    uint64_t data = 0, shift = 1;
    for (size_t at = 4; at < p.size() && at < 12; ++at) {
        data += (p[at] & 0x7F) * shift;
        if (p[at] & 0x80) return data;
        shift <<= 7;
        data += shift;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    std::vector<uint8_t> patch(data + 1, data + size);
    const uint64_t declared = DeclaredSource(patch);
    std::vector<uint8_t> file(declared <= 0x10000 ? declared : 0);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
    if (!(flags & 1) && patch.size() >= 16) {
        const size_t n = patch.size();
        PutLe32(patch.data() + n - 12, static_cast<uint32_t>(crc32(0, file.data(), static_cast<uInt>(file.size()))));
        PutLe32(patch.data() + n - 4, static_cast<uint32_t>(crc32(0, patch.data(), static_cast<uInt>(n - 4))));
    }

    // Past 64 KB is refused, so that one long TargetCopy costs no time;
    // the refusal itself is checked all the same.
    constexpr uint64_t kMost = 1 << 16;
    std::vector<uint8_t> made;
    std::string why;
    if (!tc::ApplyBps(file, patch, made, why, kMost)) {
        Check(made.empty() && !why.empty() && why.find('\n') == std::string::npos);
        return 0;
    }
    Check(made.size() <= kMost);
    Check(Le32(patch.data() + patch.size() - 8) ==
          static_cast<uint32_t>(crc32(0, made.data(), static_cast<uInt>(made.size()))));
    return 0;
}
