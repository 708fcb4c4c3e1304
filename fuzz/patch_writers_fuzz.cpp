// The IPS and BPS writers against their own readers: for a file and a
// changed copy of it made from random bytes, each patch turns the one
// into the other. Apart from the reader targets, which it would slow
// down: writing a patch compares the two files whole.
//
// Input: 2 bytes of the file's size (little-endian, up to 4 KB), then
// edits, each 5 bytes (offset, 2 bytes; length, 1; what, 1; value, 1)
// and, for a copy, the bytes it puts. The file's bytes are its offsets
// times 7.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "patch/bps_patch.h"
#include "patch/ips_patch.h"
#include "patch_fuzz_file.h"

using tc::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::vector<uint8_t> file = tc::fuzz::FileFromSize(data);
    std::vector<uint8_t> target = file;
    std::vector<tc::ByteRun> hints;
    size_t at = 2;
    while (at + 5 <= size) {
        const size_t offset = (data[at] | data[at + 1] << 8) % 8192;
        const size_t length = data[at + 2];
        const uint8_t what = data[at + 3], value = data[at + 4];
        at += 5;
        if (target.size() < offset + length) target.resize(offset + length, what & 4 ? 0xFF : 0);
        switch (what & 3) {
            case 0: std::fill_n(target.begin() + offset, length, value); break;  // a run
            case 1: {  // bytes of the input
                const size_t n = std::min(length, size - at);
                std::copy_n(data + at, n, target.begin() + offset);
                at += n;
                break;
            }
            case 2:  // bytes of the file from elsewhere, as a moved song
                if (file.size() >= length) {
                    const size_t from = value * 16 % (file.size() - length + 1);
                    std::copy_n(file.begin() + from, length, target.begin() + offset);
                    hints.push_back({from, length});
                }
                break;
            default: target.resize(std::min(target.size(), offset)); break;  // cut short
        }
    }

    std::vector<uint8_t> made, ips;
    std::string why;
    if (target.size() >= file.size()) {
        Check(tc::MakeIps(file, target, ips, why));
        Check(tc::ApplyIps(file, ips, made, why) && made == target);
    } else {
        Check(!tc::MakeIps(file, target, ips, why) && !why.empty());
    }
    const std::vector<uint8_t> bps = tc::MakeBps(file, target, hints);
    Check(tc::ApplyBps(file, bps, made, why) && made == target);
    return 0;
}
