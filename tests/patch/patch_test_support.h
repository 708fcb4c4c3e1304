#pragma once
// Shared pieces of the patch tests: random bytes, the consoles' checksum
// rules written out here on their own (not the library's code), and
// patches checked against libmgba and the project's own appliers.
#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mgba_check.h"
#include "patch/bps_patch.h"
#include "patch/byte_diff.h"
#include "patch/ips_patch.h"
#include "rom/address_map.h"

namespace tc::test {

using Bytes = std::vector<uint8_t>;

// Bytes from a seed, none of them 00 or FF, so that no fill run hides in
// them.
inline Bytes NoiseBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (uint8_t& v : b) v = static_cast<uint8_t>(1 + rng() % 254);
    return b;
}

inline void Put(Bytes& to, size_t at, const Bytes& from) {
    std::copy(from.begin(), from.end(), to.begin() + static_cast<ptrdiff_t>(at));
}

// ---- The consoles' rules ---------------------------------------------------

// Where the SNES cartridge bus takes address a of a ROM of `size` bytes:
// past the end, the highest part falls back by its top bit, again and
// again, the rest of the size staying mapped.
inline uint64_t SnesMirror(uint64_t a, uint64_t size) {
    uint64_t base = 0, mask = uint64_t{1} << 30;
    while (a >= size) {
        while (!(a & mask)) mask >>= 1;
        a -= mask;
        if (size > mask) {
            size -= mask;
            base += mask;
        }
        mask >>= 1;
    }
    return base + a;
}

// The SNES checksum of rom (no copier header) with its internal header at
// at: every address of the power of two that holds it, through the bus,
// the checksum read as 0000 and the complement as FFFF.
inline uint32_t SnesRule(std::span<const uint8_t> rom, uint64_t at) {
    Bytes b(rom.begin(), rom.end());
    b[at + 0x1C] = 0xFF;
    b[at + 0x1D] = 0xFF;
    b[at + 0x1E] = 0x00;
    b[at + 0x1F] = 0x00;
    uint32_t sum = 0;
    const uint64_t space = std::bit_ceil(b.size());
    for (uint64_t a = 0; a < space; ++a) sum += b[SnesMirror(a, b.size())];
    return sum & 0xFFFF;
}

inline bool SnesHolds(std::span<const uint8_t> rom, uint64_t at) {
    const uint32_t complement = rom[at + 0x1C] | rom[at + 0x1D] << 8;
    const uint32_t checksum = rom[at + 0x1E] | rom[at + 0x1F] << 8;
    return checksum == SnesRule(rom, at) && (checksum ^ complement) == 0xFFFF;
}

inline bool GameBoyHolds(std::span<const uint8_t> rom) {
    uint8_t x = 0;
    for (size_t i = 0x134; i < 0x14D; ++i) x = static_cast<uint8_t>(x - rom[i] - 1);
    uint32_t sum = 0;
    for (size_t i = 0; i < rom.size(); ++i)
        if (i != 0x14E && i != 0x14F) sum += rom[i];
    return x == rom[0x14D] && (sum & 0xFFFF) == uint32_t(rom[0x14E] << 8 | rom[0x14F]);
}

inline bool GbaHolds(std::span<const uint8_t> rom) {
    int sum = 0;
    for (size_t i = 0xA0; i < 0xBD; ++i) sum += rom[i];
    return static_cast<uint8_t>(-(sum + 0x19)) == rom[0xBD];
}

inline bool MegaDriveHolds(std::span<const uint8_t> rom) {
    const uint64_t end = uint64_t{rom[0x1A4]} << 24 | rom[0x1A5] << 16 | rom[0x1A6] << 8 | rom[0x1A7];
    uint32_t sum = 0;
    for (uint64_t i = 0x200; i <= end && i < rom.size(); i += 2)
        sum += rom[i] << 8 | (i + 1 < rom.size() && i + 1 <= end ? rom[i + 1] : 0);
    return (sum & 0xFFFF) == uint32_t(rom[0x18E] << 8 | rom[0x18F]);
}

// ---- Patches ---------------------------------------------------------------

// What libmgba makes of patch on source equals target: for IPS, its
// 16 MiB buffer starts with target and holds zeros after it.
inline void ExpectMgbaMakes(const Bytes& patch, const Bytes& source, const Bytes& target,
                            bool ips) {
    Bytes out;
    std::string why;
    ASSERT_TRUE(MgbaApply(patch, source, out, why)) << why;
    if (ips) {
        ASSERT_GE(out.size(), target.size());
        EXPECT_TRUE(std::equal(target.begin(), target.end(), out.begin())) << "libmgba differs";
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<ptrdiff_t>(target.size()), out.end(),
                                [](uint8_t b) { return b == 0; }));
    } else {
        EXPECT_TRUE(out == target) << "libmgba differs";
    }
}

// Both patches from source to target, each applied by libmgba and by the
// library itself, give target; the BPS patch is no larger than the
// changed bytes and 1 KB.
inline void ExpectPatchesMake(const Bytes& source, const Bytes& target,
                              const std::vector<ByteRun>& hints = {}) {
    std::string why;
    Bytes ips, out;
    if (std::max(source.size(), target.size()) <= kIpsMaxFile && target.size() >= source.size()) {
        ASSERT_TRUE(MakeIps(source, target, ips, why)) << why;
        ASSERT_TRUE(ApplyIps(source, ips, out, why)) << why;
        EXPECT_TRUE(out == target) << "own IPS applier differs";
        ExpectMgbaMakes(ips, source, target, true);
    }
    const Bytes bps = MakeBps(source, target, hints);
    ASSERT_TRUE(ApplyBps(source, bps, out, why)) << why;
    EXPECT_TRUE(out == target) << "own BPS applier differs";
    ExpectMgbaMakes(bps, source, target, false);
    EXPECT_LE(bps.size(), RunBytes(ChangedRuns(source, target)) + 1024);
}

}  // namespace tc::test
