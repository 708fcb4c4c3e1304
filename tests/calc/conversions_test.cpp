/*
 * Checks the calc conversions between numbers and text through parameter tables, one case per row.
 * Tests whose conversions can raise errors derive from HostTest: its host records each dialog and
 * holds the answer the dialog gets, while PendingError, RaiseError and ClearPendingError read and
 * set the error a conversion leaves for the caller. A random round-trip property ties hex reading
 * and hex writing together. The conversions that raise nothing use plain TestWithParam fixtures
 * without a host.
 */
#include "calc/conversions.h"

#include <cmath>
#include <limits>
#include <random>

#include "recording_host.h"

namespace tc::test {
namespace {

// ---- HexToLong ----------------------------------------------------------

struct HexReadCase {
    std::string text;
    int32_t value;
    // Whether one dialog is expected while reading this text.
    bool overflow;
};

// Printing only the text gives gtest a readable name for a failing row.
void PrintTo(const HexReadCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class HexToLongTest : public HostTest, public ::testing::WithParamInterface<HexReadCase> {};

TEST_P(HexToLongTest, ReadsLeadingRunAndReportsOverflowAtItsOwnLine) {
    const HexReadCase& c = GetParam();
    EXPECT_EQ(HexToLong(c.text), c.value);
    // After the dialog is answered with the host's standing answer, the call returns 0 rather than
    // ending the program, and nothing is left pending.
    if (c.overflow) EXPECT_EQ(host.dialogs, (std::vector<Dialog>{{6, 124}}));
    else EXPECT_TRUE(host.dialogs.empty());
    // Its own check has already dealt with the error.
    EXPECT_EQ(PendingError(), 0);
}

// Reading stops at the first non-hex character ("12G4" gives 0x12 = 18), and a leading space, sign
// or 0x gives 0. Extra digits wrap to 32 bits: "123456789" keeps 0x23456789 = 591751049. Leading
// zeros are not counted, so 300 of them are fine. Sixteen significant digits still read, while
// seventeen overflow, even with text after them.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexToLongTest,
    ::testing::Values(
        HexReadCase{"", 0, false}, HexReadCase{"1a", 26, false},
        HexReadCase{"12G4", 18, false}, HexReadCase{" 1A", 0, false},
        HexReadCase{"-12", 0, false}, HexReadCase{"+12", 0, false},
        HexReadCase{"0x12", 0, false}, HexReadCase{"X", 0, false},
        HexReadCase{"FFFF", 65535, false}, HexReadCase{"8000", 32768, false},
        HexReadCase{"7fFf", 32767, false}, HexReadCase{"FFFFFFFF", -1, false},
        HexReadCase{"80000000", std::numeric_limits<int32_t>::min(), false},
        HexReadCase{"123456789", 591751049, false},
        HexReadCase{std::string(20, '0') + "1", 1, false},
        HexReadCase{std::string(300, '0') + "abc", 0xABC, false},
        HexReadCase{"FFFFFFFFFFFFFFFF", -1, false},
        HexReadCase{"1" + std::string(15, '0') + "7", 0, true},
        HexReadCase{"1" + std::string(16, '0'), 0, true},
        HexReadCase{"000" + std::string(17, 'f') + " trailing", 0, true}));

// With an error already pending there is no check and no dialog, and the pending error stays as it
// was.
TEST_F(HexToLongTest, GivesZeroWithoutCheckingWhenAnErrorIsAlreadyPending) {
    RaiseError(9);
    EXPECT_EQ(HexToLong("12"), 0);
    EXPECT_EQ(HexToLong("1" + std::string(16, '0')), 0);
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_EQ(PendingError(), 9);  // left for the caller's statement
}

// Answering no throws ProgramEnded, after the same single dialog.
TEST_F(HexToLongTest, NoInTheDialogEndsTheProgram) {
    host.answer = false;
    EXPECT_THROW(HexToLong("1" + std::string(16, '0')), ProgramEnded);
    EXPECT_EQ(host.dialogs, (std::vector<Dialog>{{6, 124}}));
}

// ---- HexText ------------------------------------------------------------

struct HexWriteCase {
    int64_t value;
    int width;
    std::string text;
};

void PrintTo(const HexWriteCase& c, std::ostream* os) { *os << c.value << " width " << c.width; }

class HexTextTest : public ::testing::TestWithParam<HexWriteCase> {};

TEST_P(HexTextTest, Writes) {
    EXPECT_EQ(HexText(GetParam().value, GetParam().width), GetParam().text);
}

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// Width never pads: 255 at width 8 is "FF". For negatives, widths 0 and 4 give 16-bit text when
// the value fits in -32768..-1, and width 8 gives at least 32 bits. Values below -32768 need 32
// bits and values below the int32 minimum need 64 bits, whatever the width.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexTextTest,
    ::testing::Values(
        HexWriteCase{0, 0, "0"}, HexWriteCase{0, 8, "0"}, HexWriteCase{255, 8, "FF"},
        HexWriteCase{300, 4, "12C"}, HexWriteCase{0x12345, 4, "12345"},
        HexWriteCase{0xABCDEF, 0, "ABCDEF"}, HexWriteCase{kMax64, 0, "7FFFFFFFFFFFFFFF"},
        HexWriteCase{-1, 0, "FFFF"}, HexWriteCase{-1, 8, "FFFFFFFF"}, HexWriteCase{-1, 4, "FFFF"},
        HexWriteCase{-2, 0, "FFFE"}, HexWriteCase{-8, 0, "FFF8"}, HexWriteCase{-9, 0, "FFF7"},
        HexWriteCase{-32768, 0, "8000"}, HexWriteCase{-32768, 4, "8000"},
        HexWriteCase{-32769, 0, "FFFF7FFF"}, HexWriteCase{-32769, 4, "FFFF7FFF"},
        HexWriteCase{-300, 4, "FED4"}, HexWriteCase{-300, 8, "FFFFFED4"},
        HexWriteCase{-2147483648LL, 0, "80000000"}, HexWriteCase{-2147483648LL, 8, "80000000"},
        HexWriteCase{-2147483649LL, 0, "FFFFFFFF7FFFFFFF"},
        HexWriteCase{-2147483649LL, 8, "FFFFFFFF7FFFFFFF"},
        HexWriteCase{kMin64, 0, "8000000000000000"}));

// At width 0, -32768..-1 come back 65536 higher: -1 writes "FFFF", which reads as 65535. At width
// 8 every negative writes 32-bit text, which HexToLong wraps back to the value.
TEST(HexTextProperty, WidthZeroReadsBackExceptTheSixteenBitNegatives) {
    std::mt19937 rng(20240601);
    std::vector<int32_t> values = {0, 1, -1, -32768, -32769, 32767, 32768, 65535,
                                   std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max()};
    std::uniform_int_distribution<int32_t> any(std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max());
    // This range crosses ±65536 on both sides, so the 16- and 32-bit boundaries are hit often; odd
    // steps draw from the full int32 range.
    std::uniform_int_distribution<int32_t> near(-70000, 70000);
    for (int i = 0; i < 5000; ++i) values.push_back(i % 2 ? any(rng) : near(rng));
    for (int32_t v : values) {
        const int32_t expected = (v >= -32768 && v <= -1) ? v + 65536 : v;
        ASSERT_EQ(HexToLong(HexText(v, 0)), expected) << v;
        if (v < 0) {
            ASSERT_EQ(HexToLong(HexText(v, 8)), v) << v;
        }
    }
}

// ---- Small conversions --------------------------------------------------

struct MidCase {
    std::string text;
    int64_t start;
    int64_t length;
    std::string result;
};

void PrintTo(const MidCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" " << c.start << ' ' << c.length;
}

class MidTextTest : public ::testing::TestWithParam<MidCase> {};

TEST_P(MidTextTest, Cuts) {
    const MidCase& c = GetParam();
    EXPECT_EQ(MidText(c.text, c.start, c.length), c.result);
}

// Start counts from 1: "8012" from 3 for 2 gives "12". A start of 0 or below still uses up length:
// 0 for 3 covers positions 0..2 and keeps "ab", and -3 for 4 ends at 0 and keeps nothing. A length
// of 0 or below gives "". The extreme start and length cases must neither overflow nor cut past
// the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidTextTest,
    ::testing::Values(MidCase{"8012", 3, 2, "12"}, MidCase{"8A4", 3, 2, "4"},
                      MidCase{"8A", 3, 2, ""}, MidCase{"80128", 5, 4, "8"},
                      MidCase{"abcdef", 0, 3, "ab"}, MidCase{"abcdef", -2, 4, "a"},
                      MidCase{"abcdef", -3, 4, ""}, MidCase{"abc", 2, 0, ""},
                      MidCase{"abc", 2, -1, ""}, MidCase{"", 1, 4, ""},
                      MidCase{"abc", 1, kMax64, "abc"}, MidCase{"abc", kMin64, kMax64, ""},
                      MidCase{"abc", kMax64, 1, ""}));

struct RoundCase {
    double x;
    int32_t rounded;
};

void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.x; }

class RoundToIntegerTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundToIntegerTest, TiesGoToEven) {
    EXPECT_EQ(RoundToInteger(GetParam().x), GetParam().rounded);
}

// Both ties at 8191.5 and 8192.5 land on 8192.
INSTANTIATE_TEST_SUITE_P(Cases, RoundToIntegerTest,
                         ::testing::Values(RoundCase{0.5, 0}, RoundCase{1.5, 2}, RoundCase{2.5, 2},
                                           RoundCase{3.5, 4}, RoundCase{0.75, 1},
                                           RoundCase{0.25, 0}, RoundCase{-0.5, 0},
                                           RoundCase{-1.5, -2}, RoundCase{-2.5, -2},
                                           RoundCase{-2.75, -3}, RoundCase{8191.5, 8192},
                                           RoundCase{8192.5, 8192}));

TEST(DecimalText, SignCharacterThenDigits) {
    // A number that is not negative gets a space where a negative one gets its minus sign.
    EXPECT_EQ(DecimalText(7), " 7");
    EXPECT_EQ(DecimalText(0), " 0");
    EXPECT_EQ(DecimalText(-3), "-3");
    EXPECT_EQ(DecimalText(-32768), "-32768");
    EXPECT_EQ(DecimalText(kMin64), "-9223372036854775808");
    EXPECT_EQ(DecimalText(kMax64), " 9223372036854775807");
    EXPECT_EQ(TrimLeft(DecimalText(7)), "7");
}

TEST(TrimLeft, RemovesOnlyLeadingSpaces) {
    EXPECT_EQ(TrimLeft("   "), "");
    EXPECT_EQ(TrimLeft(""), "");
    // Only spaces go; a leading tab stops the trimming.
    EXPECT_EQ(TrimLeft("\t x "), "\t x ");
    EXPECT_EQ(TrimLeft("  a b "), "a b ");
}

TEST(WholePart, FloorsTowardsMinusInfinity) {
    EXPECT_EQ(WholePart(2.7), 2.0);
    EXPECT_EQ(WholePart(-2.5), -3.0);
    EXPECT_EQ(WholePart(4.0), 4.0);
}

TEST(SignAndMagnitude, IncludingTheValueWithoutAPositiveCounterpart) {
    EXPECT_EQ(SignOf(-5), -1);
    EXPECT_EQ(SignOf(0), 0);
    EXPECT_EQ(SignOf(std::numeric_limits<int32_t>::max()), 1);
    EXPECT_EQ(AbsoluteValue(-2049), 2049);
    EXPECT_EQ(AbsoluteValue(12), 12);
    const int32_t min32 = std::numeric_limits<int32_t>::min();
    // The int32 minimum has no positive counterpart, so it comes back unchanged, still 80000000 in
    // hex.
    EXPECT_EQ(AbsoluteValue(min32), min32);
    EXPECT_EQ(HexText(AbsoluteValue(min32), 8), "80000000");
}

class RaisingConversionTest : public HostTest {};

TEST_F(RaisingConversionTest, CharTextOutsideByteRangeRaisesFive) {
    EXPECT_EQ(CharText(27), "\x1b");
    EXPECT_EQ(CharText(0), std::string(1, '\0'));
    EXPECT_EQ(CharText(255), "\xff");
    EXPECT_EQ(PendingError(), 0);
    // Outside 0..255 the result is empty and error 5 is left pending; clearing it lets each code
    // be checked on its own.
    for (int32_t code : {256, -1}) {
        EXPECT_EQ(CharText(code), "");
        EXPECT_EQ(PendingError(), 5);
        ClearPendingError();
    }
}

// The real is rounded ties-to-even before writing, and -1 comes out as 32-bit "FFFFFFFF", not the
// 16-bit "FFFF" of HexText at width 0.
TEST_F(RaisingConversionTest, HexTextOfRealRoundsAndRaisesSixOutOfRange) {
    EXPECT_EQ(HexTextOfReal(1), "1");
    EXPECT_EQ(HexTextOfReal(255), "FF");
    EXPECT_EQ(HexTextOfReal(256), "100");
    EXPECT_EQ(HexTextOfReal(15.5), "10");  // tie to even: 16
    EXPECT_EQ(HexTextOfReal(14.5), "E");   // tie to even: 14
    EXPECT_EQ(HexTextOfReal(-1), "FFFFFFFF");
    EXPECT_EQ(PendingError(), 0);
    // 2^63 and anything larger in size, -2^63 included, give empty text and error 6, while 2^62 is
    // still written.
    for (double x : {std::ldexp(1.0, 63), -std::ldexp(1.0, 63), 1e300}) {
        EXPECT_EQ(HexTextOfReal(x), "");
        EXPECT_EQ(PendingError(), 6);
        ClearPendingError();
    }
    EXPECT_EQ(HexTextOfReal(std::ldexp(1.0, 62)), "4000000000000000");
}

}  // namespace
}  // namespace tc::test
