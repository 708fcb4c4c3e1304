// IPS patches from random bytes, applied as --apply applies them: never a
// read or write outside the patch, the file or the result (each an
// exact-size heap copy, so the sanitizer sees one), one line and nothing
// made when refused. The reader alone, so that the runs are many; the
// writers' round trip is patch_writers_fuzz.cpp.
//
// Input: 2 bytes of the file's size (little-endian, up to 4 KB), then the
// patch. The file's bytes are its offsets times 7.
#include <cstdint>
#include <string>
#include <vector>

#include "patch/ips_patch.h"
#include "patch_fuzz_file.h"

using tc::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::vector<uint8_t> file = tc::fuzz::FileFromSize(data);
    const std::vector<uint8_t> patch(data + 2, data + size);

    // Past 64 KB is refused, so that a record at a high offset costs no
    // time; the refusal itself is checked all the same.
    constexpr uint64_t kMost = 1 << 16;
    std::vector<uint8_t> made;
    std::string why;
    if (!tc::ApplyIps(file, patch, made, why, kMost)) {
        Check(made.empty() && !why.empty() && why.find('\n') == std::string::npos);
        return 0;
    }
    Check(made.size() <= kMost);
    // Only the 3-byte size after "EOF" makes a file shorter.
    const bool cut = patch.size() > 8 && std::string(patch.end() - 6, patch.end() - 3) == "EOF";
    if (!cut) Check(made.size() >= file.size());
    return 0;
}
