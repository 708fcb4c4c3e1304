/*
 * Tests the IPS writer and reader. Records parses a made patch by the format's rules so tests can
 * see where records start and which are RLE, and Make wraps MakeIps and fails the test on a
 * refusal. The writer cases cover the offset 0x454F46, whose three bytes read EOF, the choice
 * between plain and RLE records, growth, shorter targets and the 16 MiB reach of three-byte
 * offsets. The reader cases build patches by hand with Patch and check each refusal, then a
 * trailing truncation size.
 */
#include "patch/ips_patch.h"

#include "patch_test_support.h"

namespace tc {
namespace {

using test::Bytes;

// One record as Records sees it; for RLE, size is the repeat count.
struct Record {
    uint64_t offset;
    uint64_t size;  // bytes it writes
    bool rle;
};

// The records of a well-formed patch, read here by the format's rules.
std::vector<Record> Records(const Bytes& p) {
    std::vector<Record> records;
    // Starts after the 5-byte PATCH tag; each record is a 3-byte big-endian offset and a 2-byte
    // size, and the loop stops at EOF.
    size_t at = 5;
    while (at + 3 <= p.size() && !(p[at] == 'E' && p[at + 1] == 'O' && p[at + 2] == 'F')) {
        const uint64_t offset = uint64_t{p[at]} << 16 | p[at + 1] << 8 | p[at + 2];
        const uint64_t size = p[at + 3] << 8 | p[at + 4];
        // A size of 0 marks RLE: a 2-byte count and one value byte, 8 bytes in all.
        if (size > 0) {
            records.push_back({offset, size, false});
            at += 5 + size;
        } else {
            records.push_back({offset, uint64_t(p[at + 5] << 8 | p[at + 6]), true});
            at += 8;
        }
    }
    return records;
}

Bytes Make(const Bytes& source, const Bytes& target) {
    Bytes patch;
    std::string why;
    EXPECT_TRUE(MakeIps(source, target, patch, why)) << why;
    return patch;
}

TEST(Ips, ChangesAroundTheOffsetThatReadsEofStartElsewhere) {
    // Files of 4.5 MB; each case changes bytes so that some record would
    // naturally start at 454F46.
    const uint64_t eof = 0x454F46;
    struct Case {
        const char* what;
        uint64_t from, bytes;
        bool run;  // the change is one byte repeated
    } cases[] = {
        {"one byte at 454F46", eof, 1, false},
        {"a change starting there", eof, 40, false},
        {"a run starting there", eof, 300, true},
        {"a long change whose second record would start there", eof - 0xFFFF, 0x10010, false},
        {"a run ending there, plain bytes after", eof - 30, 30, true},
    };
    const Bytes source = test::NoiseBytes(0x480000, 1);
    // A record carries at most 0xFFFF bytes, so a change of 0x10010 starting at eof - 0xFFFF would
    // put its second record at eof.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes target = source;
        const Bytes noise = test::NoiseBytes(c.bytes, 2);
        for (uint64_t i = 0; i < c.bytes; ++i)
            target[c.from + i] = c.run ? 0x33 : static_cast<uint8_t>(noise[i] ^ 0x80);
        // The last case runs 0x33 up to eof and then changes the 20 bytes from eof on.
        if (std::string(c.what).find("plain bytes after") != std::string::npos)
            for (uint64_t i = 0; i < 20; ++i) target[eof + i] ^= 0x5A;
        const Bytes patch = Make(source, target);
        for (const Record& r : Records(patch)) EXPECT_NE(r.offset, eof);
        test::ExpectPatchesMake(source, target);
    }
}

TEST(Ips, RunsBecomeRleRecordsWhenThatIsSmaller) {
    const Bytes source = test::NoiseBytes(0x30000, 3);
    struct Case {
        const char* what;
        uint64_t from, run;
        size_t records, rle;
    } cases[] = {
        {"a run alone", 0x1000, 1000, 1, 1},
        {"a run longer than a record", 0x2000, 0x20000, 3, 2},
        {"three bytes: plain", 0x1000, 3, 1, 0},
        {"four bytes: RLE", 0x1000, 4, 1, 1},
    };
    // A plain record costs 5 bytes plus its data and an RLE one 8, so 3 equal bytes tie at 8 and
    // stay plain while 4 take RLE. 0x20000 is 2 × 0xFFFF + 2, hence three records, two of them RLE
    // and the two-byte rest plain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes target = source;
        std::fill(target.begin() + c.from, target.begin() + c.from + c.run, 0x00);
        const Bytes patch = Make(source, target);
        const auto records = Records(patch);
        EXPECT_EQ(records.size(), c.records);
        EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const Record& r) { return r.rle; }),
                  static_cast<long>(c.rle));
        test::ExpectPatchesMake(source, target);
    }
    // A run inside a change pays for its record from 14 bytes on.
    for (uint64_t run : {13, 14}) {
        Bytes target = source;
        for (uint64_t i = 0; i < 40 + run; ++i) target[0x100 + i] ^= 0xA5;
        std::fill(target.begin() + 0x100 + 20, target.begin() + 0x100 + 20 + run, 0xEE);
        const auto records = Records(Make(source, target));
        EXPECT_EQ(records.size(), run == 13 ? 1u : 3u) << run;
        test::ExpectPatchesMake(source, target);
    }
}

TEST(Ips, ScatteredChangesAndGrowth) {
    const Bytes source = test::NoiseBytes(0x10000, 4);
    Bytes target = source;
    std::mt19937 rng(5);
    // 200 changes at random offsets; XOR with 1 to 255 always alters the byte, though an offset
    // may come up twice.
    for (int k = 0; k < 200; ++k) target[rng() % target.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    test::ExpectPatchesMake(source, target);
    const Bytes tail = test::NoiseBytes(0x12345, 6);
    target.insert(target.end(), tail.begin(), tail.end());
    // The target then grows by 0x12345 noise bytes and 0x4000 bytes of 0xFF past the source end.
    target.insert(target.end(), 0x4000, 0xFF);
    test::ExpectPatchesMake(source, target);
    // Nothing changed: a patch of nothing.
    EXPECT_EQ(Make(source, source), Bytes({'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'}));
}

TEST(Ips, ShorterTargetIsRefusedAndBpsSaysIt) {
    const Bytes source = test::NoiseBytes(0x1000, 7);
    // The target is the first half of source; MakeIps refuses it, and the reason names BPS.
    const Bytes target(source.begin(), source.begin() + 0x800);
    Bytes patch;
    std::string why;
    EXPECT_FALSE(MakeIps(source, target, patch, why));
    EXPECT_NE(why.find("shorter"), std::string::npos) << why;
    EXPECT_NE(why.find("BPS"), std::string::npos) << why;
    test::ExpectPatchesMake(source, target);
}

TEST(Ips, FilesPastSixteenMebibytesAreRefused) {
    const uint64_t mib16 = uint64_t{1} << 24;
    // A 16 MiB file of 0x11; changing its last byte needs offset 0xFFFFFF, the largest that three
    // bytes hold.
    Bytes source(mib16, 0x11), patch;
    std::string why;
    Bytes target = source;
    target.back() = 0x22;  // offset FFFFFF: the last one IPS can name
    ASSERT_TRUE(MakeIps(source, target, patch, why)) << why;
    ASSERT_EQ(Records(patch).size(), 1u);
    EXPECT_EQ(Records(patch)[0].offset, 0xFFFFFFu);
    // One more target byte would need offset 0x1000000; a source past 16 MiB is refused as well,
    // even unchanged.
    target.push_back(0x33);
    EXPECT_FALSE(MakeIps(source, target, patch, why));
    EXPECT_NE(why.find("16 MiB"), std::string::npos) << why;
    source.push_back(0x11);
    EXPECT_FALSE(MakeIps(source, source, patch, why));
}

// Puts the PATCH tag before the given pieces and adds nothing else, so each case sets every byte
// after the tag.
Bytes Patch(std::initializer_list<std::vector<uint8_t>> pieces) {
    Bytes p = {'P', 'A', 'T', 'C', 'H'};
    for (const auto& piece : pieces) p.insert(p.end(), piece.begin(), piece.end());
    return p;
}

TEST(Ips, ReaderRefusesMalformedPatchesWithOneLine) {
    const Bytes source = test::NoiseBytes(0x100, 8);
    const Bytes eof = {'E', 'O', 'F'};
    struct Case {
        const char* what;
        Bytes patch;
        const char* says;
    } cases[] = {
        {"empty", {}, "does not start with PATCH"},
        {"another format", {'B', 'P', 'S', '1', 0, 0, 0}, "does not start with PATCH"},
        {"nothing after PATCH", Patch({}), "without EOF"},
        {"no EOF", Patch({{0, 0, 1, 0, 1, 0x41}}), "without EOF"},
        {"a record header cut", Patch({{0, 0, 1, 0}}), "cut short"},
        {"a record's bytes cut", Patch({{0, 0, 1, 0, 9, 1, 2}}), "cut short"},
        {"an RLE record cut", Patch({{0, 0, 1, 0, 0, 0, 4}}), "cut short"},
        {"an RLE record of no bytes", Patch({{0, 0, 1, 0, 0, 0, 0, 7}, eof}), "no bytes"},
        {"one byte after EOF", Patch({eof, {1}}), "follow EOF"},
        {"four bytes after EOF", Patch({eof, {0, 0, 0, 1}}), "follow EOF"},
        {"a cut that lengthens", Patch({eof, {0, 2, 0}}), "more than"},
        {"past the largest file", Patch({{0x20, 0, 0, 0, 0, 0, 1, 9}, eof}), "largest file"},
    };
    // A record of size 9 with only 2 bytes after it is cut short, and so is an RLE header with
    // count 4 but no value byte. Only a three-byte truncation size may follow EOF, so 1 or 4 bytes
    // fail. EOF then 00 02 00 asks for 512 bytes of a 256-byte source, and an RLE record at
    // 0x200000 passes the 0x100000 limit given.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refusal must empty out and give a single-line reason.
        Bytes out = {1, 2, 3};
        std::string why;
        EXPECT_FALSE(ApplyIps(source, c.patch, out, why, 0x100000));
        EXPECT_TRUE(out.empty());
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos);
    }
}

TEST(Ips, ReaderTakesTheTruncationOthersWrite) {
    // Records past the end grow the file (zeros between), then a cut.
    const Bytes source = test::NoiseBytes(0x100, 9);
    // One record at 0x000110 writes AB CD into a 0x100-byte source: the file grows to 0x112, with
    // zeros in 0x100-0x10F.
    const Bytes grow = Patch({{0, 1, 0x10, 0, 2, 0xAB, 0xCD}, {'E', 'O', 'F'}});
    Bytes out;
    std::string why;
    ASSERT_TRUE(ApplyIps(source, grow, out, why)) << why;
    ASSERT_EQ(out.size(), 0x112u);
    EXPECT_EQ(out[0x100], 0);
    EXPECT_EQ(out[0x111], 0xCD);
    // A one-byte record writes 0x77 at offset 5, then EOF is followed by 00 00 80, so the output
    // is cut to its first 0x80 bytes.
    const Bytes cut = Patch({{0, 0, 5, 0, 1, 0x77}, {'E', 'O', 'F', 0, 0, 0x80}});
    ASSERT_TRUE(ApplyIps(source, cut, out, why)) << why;
    Bytes expected(source.begin(), source.begin() + 0x80);
    expected[5] = 0x77;
    EXPECT_EQ(out, expected);
    // libmgba refuses such a patch: the reason the writer never makes one.
    Bytes theirs;
    EXPECT_FALSE(test::MgbaApply(cut, source, theirs, why));
}

}  // namespace
}  // namespace tc
