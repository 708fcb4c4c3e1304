/*
 * Checks the BPS writer and reader against an encoder of the format kept in the test itself.
 * Number, Le32 and Crc lay down bytes, Build wraps a list of actions in header and footer, and
 * ReadNumber with ActionCounts walks a made patch to tally its action kinds. Round trips edit a
 * noise file and hand source and target to the shared helpers. The reader test builds patches that
 * each break one rule and checks that ApplyBps fails, empties its output and gives a one-line
 * reason naming the fault.
 */
#include "patch/bps_patch.h"

#include <zlib.h>

#include <array>
#include <optional>

#include "patch_test_support.h"

namespace tc {
namespace {

using test::Bytes;

// ---- The format, written out here for the tests ---------------------------

void Number(Bytes& out, uint64_t n) {
    // Writes seven bits per byte, low bits first, and sets bit 7 only on the last byte; after each
    // non-final byte one is taken off n, so 128 becomes 00 80 rather than 00 81, and no value has
    // two encodings.
    for (;;) {
        const uint8_t x = n & 0x7F;
        n >>= 7;
        if (n == 0) {
            out.push_back(0x80 | x);
            return;
        }
        out.push_back(x);
        --n;
    }
}

uint64_t ReadNumber(const Bytes& p, size_t& at) {
    // Undoes Number: after each non-final byte the next shift is added back, giving back the one
    // Number took off. Tracing 00 80: data 0, shift becomes 128, data 128, then 0x80 adds 0 and
    // returns 128. It reads without bounds checks, so p must hold a whole number at at.
    uint64_t data = 0, shift = 1;
    for (;;) {
        const uint8_t x = p[at++];
        data += (x & 0x7F) * shift;
        if (x & 0x80) return data;
        shift <<= 7;
        data += shift;
    }
}

// Appends v little-endian, low byte first, as the three footer CRC32s are stored.
void Le32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// zlib CRC32 of the whole buffer, started from 0.
uint32_t Crc(const Bytes& b) { return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size()))); }

// A patch from its actions (bytes after the three sizes), with the CRC32s
// given or right.
Bytes Build(const Bytes& source, uint64_t targetSize, const Bytes& actions, uint32_t targetCrc,
            std::optional<uint32_t> sourceCrc = std::nullopt) {
    // Header: the magic, then source size, target size and a metadata size of 0, each as a Number;
    // the actions follow.
    Bytes p = {'B', 'P', 'S', '1'};
    Number(p, source.size());
    Number(p, targetSize);
    Number(p, 0);
    p.insert(p.end(), actions.begin(), actions.end());
    Le32(p, sourceCrc.value_or(Crc(source)));
    Le32(p, targetCrc);
    // The patch's own CRC is taken over every byte before it, the two CRCs just written included,
    // so it has to be appended last.
    Le32(p, Crc(p));
    return p;
}

// How many actions of each kind a patch holds.
std::array<int, 4> ActionCounts(const Bytes& p) {
    std::array<int, 4> counts{};
    // Skips the magic, both sizes and the metadata; in the +=, ReadNumber runs before the
    // addition, so at is already past the length when the metadata length is added. Actions then
    // run up to the 12-byte footer.
    size_t at = 4;
    ReadNumber(p, at);
    ReadNumber(p, at);
    at += ReadNumber(p, at);
    while (at < p.size() - 12) {
        const uint64_t data = ReadNumber(p, at);
        // The low two bits are the kind (0 SourceRead, 1 TargetRead, 2 SourceCopy, 3 TargetCopy)
        // and the rest is the length less one; a TargetRead is followed by that many literal bytes
        // and each copy by an offset Number, and both are skipped.
        const uint64_t length = (data >> 2) + 1;
        ++counts[data & 3];
        if ((data & 3) == 1) at += length;
        if ((data & 3) >= 2) ReadNumber(p, at);
    }
    return counts;
}

// ---- Round trips ------------------------------------------------------------

// A random edit of source: bytes overwritten, runs, pieces moved from
// elsewhere in the file, growth or a cut.
Bytes Edited(const Bytes& source, uint32_t seed) {
    // The same seed gives the same target, so a failing seed can be rerun. Between 1 and 12 edits,
    // each of up to 600 bytes clipped to the end of t: random bytes, a run of one value, a piece
    // of source from another offset, or one byte with bit 0x40 flipped. Then t grows by a run of
    // one value, shrinks, by under 5000 bytes either way, or stays.
    std::mt19937 rng(seed);
    Bytes t = source;
    const int edits = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < edits; ++k) {
        const size_t at = rng() % t.size();
        const size_t n = std::min<size_t>(1 + rng() % 600, t.size() - at);
        switch (rng() % 4) {
            case 0:
                for (size_t i = 0; i < n; ++i) t[at + i] = static_cast<uint8_t>(rng());
                break;
            case 1: std::fill(t.begin() + at, t.begin() + at + n, static_cast<uint8_t>(rng())); break;
            case 2: {
                // from stays below size - n, so the copied piece lies wholly inside source.
                const size_t from = rng() % (source.size() - n);
                std::copy(source.begin() + from, source.begin() + from + n, t.begin() + at);
                break;
            }
            case 3: t[at] ^= 0x40; break;
        }
    }
    switch (rng() % 3) {
        case 0: t.resize(t.size() + rng() % 5000, static_cast<uint8_t>(rng())); break;
        case 1: t.resize(t.size() - rng() % 5000); break;
        default: break;
    }
    return t;
}

TEST(Bps, RandomEditsComeBackThroughBothAppliers) {
    // 128 KB of noise and 40 seeds; SCOPED_TRACE puts the seed in any failure message.
    const Bytes source = test::NoiseBytes(0x20000, 10);
    for (uint32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(seed);
        test::ExpectPatchesMake(source, Edited(source, seed));
    }
}

TEST(Bps, EveryActionKindAppearsAndLibmgbaAppliesIt) {
    // A song moved and changed a little (a SourceCopy from where it was),
    // a long run (a TargetCopy) and new bytes (a TargetRead).
    Bytes source = test::NoiseBytes(0x10000, 11);
    Bytes target = source;
    // The 4 KB at 0x2000 reappears at 0x8000 with the byte at 0x8100 inverted; then comes a 2 KB
    // run of 0xFF at 0xA000 and 40 fresh noise bytes at 0xC000.
    const Bytes song(source.begin() + 0x2000, source.begin() + 0x3000);
    test::Put(target, 0x8000, song);
    target[0x8100] ^= 0xFF;
    std::fill(target.begin() + 0xA000, target.begin() + 0xA800, 0xFF);
    const Bytes fresh = test::NoiseBytes(40, 12);
    test::Put(target, 0xC000, fresh);
    // The range list {0x2000, 0x1000} covers the song's place in source and is passed alike to
    // MakeBps and ExpectPatchesMake.
    const Bytes patch = MakeBps(source, target, {{0x2000, 0x1000}});
    const auto counts = ActionCounts(patch);
    // Each of the four kinds must occur at least once; the streamed text names the missing kind.
    for (int kind = 0; kind < 4; ++kind) EXPECT_GT(counts[kind], 0) << "action " << kind;
    // The moved song costs a few bytes, not 4 KB.
    EXPECT_LT(patch.size(), 200u);
    test::ExpectPatchesMake(source, target, {{0x2000, 0x1000}});
}

TEST(Bps, AGrownFileOfFillCostsAFewBytes) {
    const Bytes source = test::NoiseBytes(0x40000, 13);
    Bytes target = source;
    // 768 KB of 0xFF added to a 256 KB file must fit in under 64 bytes, so it cannot travel as
    // literal TargetRead bytes.
    target.resize(0x100000, 0xFF);
    const Bytes patch = MakeBps(source, target);
    EXPECT_LT(patch.size(), 64u);
    test::ExpectPatchesMake(source, target);
}

// ---- The reader ---------------------------------------------------------------

TEST(Bps, ReaderRefusesWhatDoesNotHoldTogether) {
    const Bytes source = test::NoiseBytes(64, 14);
    const Bytes other = test::NoiseBytes(64, 15);
    // Actions: SourceRead 64 of source.
    Bytes read64;
    // (64 - 1) << 2 | 0 is a SourceRead of 64 bytes, the whole source, so good is a patch whose
    // output equals source, with right CRCs.
    Number(read64, (64 - 1) << 2 | 0);
    const Bytes good = Build(source, 64, read64, Crc(source));
    // Byte 5 is the one-byte target size (64 encodes as C0); flipping it makes 65 and breaks the
    // patch CRC, hence the reason "damaged".
    auto flipped = [](Bytes p, size_t at) {
        p[at] ^= 1;
        return p;
    };
    // Encodes one action as (length - 1) << 2 | mode; a copy then gets its signed offset as
    // magnitude << 1 with bit 0 set when negative, so -1 becomes 3.
    auto action = [](uint64_t length, int mode, std::optional<int64_t> offset = std::nullopt) {
        Bytes a;
        Number(a, (length - 1) << 2 | static_cast<uint64_t>(mode));
        if (offset) Number(a, static_cast<uint64_t>(std::abs(*offset)) << 1 | (*offset < 0 ? 1 : 0));
        return a;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& b : parts) all.insert(all.end(), b.begin(), b.end());
        return all;
    };
    // Twelve 0x7F bytes carry 84 bits before the 0x80 that ends the source size, so that number
    // overflows 64 bits. Two more 0x80 give target and metadata sizes of 0, eight zero bytes fill
    // the source and target CRCs, and the appended patch CRC is right, so only the number is at
    // fault.
    Bytes huge = {'B', 'P', 'S', '1'};
    for (int i = 0; i < 12; ++i) huge.push_back(0x7F);
    huge.push_back(0x80);
    huge.push_back(0x80);
    huge.push_back(0x80);
    for (int i = 0; i < 8; ++i) huge.push_back(0);
    Le32(huge, Crc(huge));
    struct Case {
        const char* what;
        Bytes patch;
        const Bytes* file;
        const char* says;
    } cases[] = {
        {"another format", {'P', 'A', 'T', 'C', 'H'}, &source, "does not start with BPS1"},
        {"too short", {'B', 'P', 'S', '1', 0x80, 0x80}, &source, "cut short"},
        {"a damaged patch", flipped(good, 5), &source, "damaged"},
        {"another file's CRC32", good, &other, "CRC32"},
        {"a wrong target CRC32", Build(source, 64, read64, Crc(source) ^ 1), &source, "as the patch says"},
        {"a number past 64 bits", huge, &source, "too large"},
        {"an action past the target", Build(source, 10, read64, 0), &source, "past the end"},
        {"a SourceRead past the file", Build(source, 100, action(100, 0), 0), &source, "past the end of the file"},
        {"a TargetRead cut short", Build(source, 10, action(10, 1), 0), &source, "cut short"},
        {"a SourceCopy before the start", Build(source, 4, action(4, 2, -1), 0), &source, "before the start"},
        {"a SourceCopy past the end", Build(source, 4, action(4, 2, 62), 0), &source, "past the end"},
        {"a TargetCopy of nothing made", Build(source, 4, action(4, 3, 0), 0), &source, "not yet made"},
        {"a TargetCopy ahead of what is made",
         Build(source, 8, join({action(2, 0), action(4, 3, 3)}), 0), &source, "not yet made"},
        {"too few bytes made", Build(source, 64, action(10, 0), 0), &source, "the patch says 64"},
        {"a target past the limit", Build(source, 1 << 21, action(64, 0), 0), &source, "at most"},
    };
    // Most cases give a target CRC of 0, and the expected phrase shows which check refused each. A
    // SourceCopy of 4 at offset 62 ends at 66 in a 64-byte file; after SourceRead 2, a TargetCopy
    // at +3 asks for byte 3 when only 2 are made; a 2 MB target passes the 1 MB limit passed in
    // here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // out starts non-empty so that the test can see a refusal clear it; every reason must also
        // fit on one line.
        Bytes out = {1};
        std::string why;
        EXPECT_FALSE(ApplyBps(*c.file, c.patch, out, why, 1 << 20));
        EXPECT_TRUE(out.empty());
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos);
    }
    // A file of another size.
    Bytes out;
    std::string why;
    // good records a 64-byte source, so a 65-byte file is refused with its size in the reason;
    // this call and the next use the default limit.
    EXPECT_FALSE(ApplyBps(test::NoiseBytes(65, 1), good, out, why));
    EXPECT_NE(why.find("65"), std::string::npos) << why;
    EXPECT_TRUE(ApplyBps(source, good, out, why)) << why;
    EXPECT_EQ(out, source);
}

TEST(Bps, OverlappingTargetCopyRepeatsWhatItCopies) {
    // TargetRead "AB", then TargetCopy 6 from offset 0: ABABABAB.
    const Bytes source = test::NoiseBytes(8, 16);
    Bytes actions;
    // TargetRead of 2: data (1 << 2) | 1, then the literal A and B.
    Number(actions, (2 - 1) << 2 | 1);
    actions.push_back('A');
    actions.push_back('B');
    // TargetCopy of 6 from target offset 0 while only two bytes exist: copying byte by byte reads
    // bytes it has just written, so output bytes 2 to 7 repeat A B.
    Number(actions, (6 - 1) << 2 | 3);
    Number(actions, 0);
    const Bytes expected = {'A', 'B', 'A', 'B', 'A', 'B', 'A', 'B'};
    const Bytes patch = Build(source, 8, actions, Crc(expected));
    Bytes out;
    std::string why;
    ASSERT_TRUE(ApplyBps(source, patch, out, why)) << why;
    EXPECT_EQ(out, expected);
    test::ExpectMgbaMakes(patch, source, expected, false);
}

}  // namespace
}  // namespace tc
