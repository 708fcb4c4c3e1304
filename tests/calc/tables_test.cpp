/*
 * Tests that SplitPointers cuts Settings().PointerText into four-character pieces and that
 * ComputeTracks turns them into track starts and sizes. RecordingHost records each error dialog as
 * an (error, line) pair. Split stores the text and endian option before splitting, and Compute
 * stores base, strip and negfix before computing, so Compute works on whatever the last Split
 * left. The tables are indexed from 1 and keep element 0 empty. Expected values come from
 * parameter tables, hand-worked cases and an independent recomputation in the property test.
 */
#include "calc/calc_state.h"

#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <limits>
#include <random>

#include "calc/conversions.h"
#include "recording_host.h"

namespace tc::test {
namespace {

using Texts = std::vector<std::string>;

class TablesTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // Settings are reassigned in SetUp so values that one test sets do not reach the next.
        Settings() = CalcSettings{};
        // StartUpTablesHaveIndicesZeroAndOne checks that this start-up size gives UpperIndex 1.
        CreateTables(1);
    }
    static void Split(const std::string& text, int16_t endian = 0) {
        Settings().PointerText = text;
        Settings().EndianOpt = endian;
        SplitPointers();
    }
    static void Compute(const std::string& base, const std::string& strip, int16_t negfix) {
        Settings().BaseOffset = base;
        Settings().StripAmt = strip;
        Settings().Negfix = negfix;
        ComputeTracks();
    }
    // Elements 1..N.
    static Texts Tail(const TextTable& array) { return Texts(array.begin() + 1, array.end()); }
    // All three tables must have n + 1 entries with an empty element 0; an ASSERT failing here
    // returns only from this helper, not from the test.
    static void ExpectShape(int32_t n) {
        ASSERT_EQ(UpperIndex(), n);
        for (const TextTable* a : {&Tables().PointerPieces, &Tables().TrackStarts, &Tables().TrackSizes}) {
            ASSERT_EQ(a->size(), static_cast<size_t>(n) + 1);
            EXPECT_EQ((*a)[0], "");
        }
    }
};

// ---- Splitting ----------------------------------------------------------

// Every character distinct within a piece and between neighbours.
std::string PatternText(size_t length) {
    // With 62 distinct characters, a piece taken from the wrong offset never matches the expected
    // substring, for any length under 62 between neighbours.
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i) text[i] = kAlphabet[i % 62];
    return text;
}

class LengthOutcomeTest : public TablesTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(LengthOutcomeTest, FollowsTheModuloEightTable) {
    const size_t length = GetParam();
    const size_t down = length / 4, up = (length + 3) / 4;
    size_t n = down;
    bool lost = false;
    size_t lastLength = 4;
    switch (length % 8) {
        case 0: case 4: break;
        case 3: case 7: n = up; lastLength = 3; break;
        case 6: n = up; lastLength = 2; break;
        case 1: case 5: case 2: lost = true; break;
    }
    const std::string text = PatternText(length);
    Split(text);

    ExpectShape(static_cast<int32_t>(n));
    for (size_t s = 1; s <= n; ++s)
        ASSERT_EQ(Tables().PointerPieces[s], text.substr(4 * s - 4, 4)) << s;
    // When a remainder is lost, the last stored piece is a full one; n is 0 for lengths 0, 1 and
    // 2.
    if (n > 0 && !lost) {
        EXPECT_EQ(Tables().PointerPieces[n].size(), lastLength);
    }
    // Splitting alone leaves the starts and sizes of every track empty.
    for (size_t s = 1; s <= n; ++s) {
        EXPECT_EQ(Tables().TrackStarts[s], "");
        EXPECT_EQ(Tables().TrackSizes[s], "");
    }
    const std::vector<Dialog> expected = lost ? std::vector<Dialog>{{9, 223}} : std::vector<Dialog>{};
    EXPECT_EQ(host.dialogs, expected);
}

INSTANTIATE_TEST_SUITE_P(Short, LengthOutcomeTest, ::testing::Range<size_t>(0, 34));
// These long lengths check that the mod-8 rule and the piece offsets hold far past short texts.
INSTANTIATE_TEST_SUITE_P(AroundTheOldLimit, LengthOutcomeTest,
                         ::testing::Values(32764, 32766, 32767, 32768, 32769, 32770, 32771,
                                           32774, 131074, 1000005));

struct SplitCase {
    std::string text;
    int16_t endian;
    Texts pieces;
    std::vector<Dialog> dialogs;
};

// Gives gtest a readable name for a failing case: the text and endian value.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" endian " << c.endian;
}

class SplitCaseTest : public TablesTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitCaseTest, CutsAndSwaps) {
    const SplitCase& c = GetParam();
    Split(c.text, c.endian);
    EXPECT_EQ(Tail(Tables().PointerPieces), c.pieces);
    EXPECT_EQ(host.dialogs, c.dialogs);
}

// Any nonzero EndianOpt swaps the halves of each stored piece, so 1280 becomes 8012, ABC becomes
// CAB and a two-character piece stays as it is. The space in "80 12" is kept, because splitting
// does not check characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCaseTest,
    ::testing::Values(
        SplitCase{"80128A409F00", 0, {"8012", "8A40", "9F00"}, {}},
        SplitCase{"12804A8A009F", 1, {"8012", "8A4A", "9F00"}, {}},
        SplitCase{"80128A", 0, {"8012", "8A"}, {}},
        SplitCase{"8012800", 0, {"8012", "800"}, {}},
        SplitCase{"8012800080", 0, {"8012", "8000"}, {{9, 223}}},
        SplitCase{"80 12", 0, {"80 1"}, {{9, 223}}},
        SplitCase{"ABC", 1, {"CAB"}, {}},
        SplitCase{"a0b1", 2, {"b1a0"}, {}},
        SplitCase{"a0b1", -1, {"b1a0"}, {}},
        SplitCase{"12803A", 1, {"8012", "3A"}, {}},
        // The lost piece is never swapped; the stored ones still are.
        SplitCase{"8012800080", 1, {"1280", "0080"}, {{9, 223}}},
        SplitCase{"", 1, {}, {}}));

// Answering No makes SplitPointers throw ProgramEnded, and the pieces stay unswapped although
// endian is 1. So the dialog comes before the swap pass; with Yes the same text gives 1280 and
// 0080.
TEST_F(TablesTest, NoAtTheLostPieceEndsTheRoundBeforeTheSwap) {
    host.answer = false;
    Settings().PointerText = "8012800080";
    Settings().EndianOpt = 1;
    EXPECT_THROW(SplitPointers(), ProgramEnded);
    EXPECT_EQ(host.dialogs, (std::vector<Dialog>{{9, 223}}));
    EXPECT_EQ(Tail(Tables().PointerPieces), (Texts{"8012", "8000"}));
}

// A later, shorter split must resize all three tables to one track and clear the starts and sizes
// left by the first round.
TEST_F(TablesTest, ASecondShorterRoundLeavesNothingOfTheFirst) {
    Split("80128A409F00");
    Compute("70000", "8000", 0);
    // 70A40 - 1 - 70012 = A2D, the gap between the first two starts.
    ASSERT_EQ(Tables().TrackSizes[1], "A2D");
    Split("1234");
    ExpectShape(1);
    EXPECT_EQ(Tables().PointerPieces[1], "1234");
    EXPECT_EQ(Tables().TrackStarts[1], "");
    EXPECT_EQ(Tables().TrackSizes[1], "");
    Compute("0", "0", 0);
    EXPECT_EQ(Tail(Tables().TrackStarts), Texts{"1234"});
    EXPECT_EQ(Tail(Tables().TrackSizes), Texts{""});
}

TEST_F(TablesTest, StartUpTablesHaveIndicesZeroAndOne) {
    ExpectShape(1);
    EXPECT_EQ(Tables().PointerPieces[1], "");
}

// Runs in a child limited to 256 MB of address space, where 2^27 texts
// cannot fit; exits 57 when the critical box came up as error 257.
void CreateHugeTablesWithLittleMemory() {
    // 256 << 20 bytes is 256 MiB, the address-space cap for this child process.
    const rlim_t bytes = rlim_t{256} << 20;
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
    try {
        CreateTables(1 << 27);
    } catch (const CriticalRaised& c) {
        // _Exit skips destructors and atexit handlers; the exit code is all the parent sees.
        std::_Exit(c.number == 257 ? 57 : 1);
    }
    std::_Exit(0);
}

TEST_F(TablesTest, OutOfMemoryIsCritical) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator ends the process with its own report instead of "
                    "throwing std::bad_alloc";
#endif
    // EXPECT_EXIT runs the function in a child process, so the address-space limit and the exit
    // never touch the test runner.
    EXPECT_EXIT(CreateHugeTablesWithLittleMemory(), ::testing::ExitedWithCode(57), "");
}

// ---- Starts and sizes ---------------------------------------------------

struct ComputeCase {
    std::string base, strip;
    int16_t negfix;
    std::string pointers;
    Texts starts, sizes;  // sizes: elements 1..N-1
};

void PrintTo(const ComputeCase& c, std::ostream* os) {
    *os << "base \"" << c.base << "\" strip \"" << c.strip << "\" negfix " << c.negfix
        << " pointers \"" << c.pointers << '"';
}

class ComputeCaseTest : public TablesTest, public ::testing::WithParamInterface<ComputeCase> {};

TEST_P(ComputeCaseTest, StartsAndSizes) {
    const ComputeCase& c = GetParam();
    Split(c.pointers);
    Compute(c.base, c.strip, c.negfix);
    EXPECT_EQ(Tail(Tables().TrackStarts), c.starts);
    Texts sizes = c.sizes;
    if (!c.starts.empty()) sizes.push_back("");  // the last track has none
    EXPECT_EQ(Tail(Tables().TrackSizes), sizes);
    EXPECT_TRUE(host.dialogs.empty());
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ComputeCaseTest,
    ::testing::Values(
        ComputeCase{"70000", "8000", 0, "80128A409F00", {"70012", "70A40", "71F00"}, {"A2D", "14BF"}},
        ComputeCase{"0", "8000", 0, "90008800", {"1000", "800"}, {"FFFFF7FF"}},
        ComputeCase{"0", "8000", 1, "90008800", {"1000", "800"}, {"-801"}},
        ComputeCase{"10000", "8000", 0, "7FFE7FFF0000", {"1FFFE", "1FFFF", "18000"}, {"0", "FFFF8000"}},
        ComputeCase{"10000", "9000", 0, "0000", {"7000"}, {}}));

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ComputeCaseTest,
    ::testing::Values(
        ComputeCase{"0", "0", 0, "", {}, {}},
        ComputeCase{"0", "0", 0, "1234", {"1234"}, {}},
        ComputeCase{"0", "0", 0, "12341234", {"1234", "1234"}, {"FFFFFFFF"}},
        ComputeCase{"0", "0", 5, "12341234", {"1234", "1234"}, {"-1"}},
        ComputeCase{"0", "0", 0, "12341235", {"1234", "1235"}, {"0"}},
        ComputeCase{"0", "8000", 0, "8000800", {"0", "8800"}, {"87FF"}},
        ComputeCase{"7FFFFFFF", "8000", 0, "8001", {"80000000"}, {}},
        ComputeCase{"7f000", "8000", 0, "8a409f00", {"7FA40", "80F00"}, {"14BF"}},
        ComputeCase{"", "", 0, "12G4 123003", {"12", "0", "3"}, {"FFFFFFED", "2"}},
        // Starts of -32768..-1 are read back 65536 higher by the size pass.
        ComputeCase{"FFFFFF00", "0", 0, "00000080", {"FF00", "FF80"}, {"7F"}},
        ComputeCase{"FFFF0000", "0", 0, "00000001", {"FFFF0000", "FFFF0001"}, {"0"}}));

// The strip answer is read again for each track, so one overflowing answer gives one dialog per
// track (three here), and two give six. An overflowing answer counts as zero: 8012 + 10 = 8022,
// and 8022 - 1 - 8022 = -1.
TEST_F(TablesTest, OverflowingAnswersAreReportedOncePerTrackAndReadAsZero) {
    const std::string tooLong = "1" + std::string(16, '0');
    Split("801280129000");
    Compute("10", tooLong, 0);
    EXPECT_EQ(host.dialogs, (std::vector<Dialog>(3, {6, 124})));
    EXPECT_EQ(Tail(Tables().TrackStarts), (Texts{"8022", "8022", "9010"}));
    EXPECT_EQ(Tail(Tables().TrackSizes), (Texts{"FFFFFFFF", "FED", ""}));

    host.dialogs.clear();
    Compute(tooLong, tooLong, 0);
    EXPECT_EQ(host.dialogs, (std::vector<Dialog>(6, {6, 124})));
    EXPECT_EQ(Tail(Tables().TrackStarts), (Texts{"8012", "8012", "9000"}));
}

// The lost remainder adds no track; the size 8000 - 1 - 8012 is -13 hex.
TEST_F(TablesTest, ALostPieceLeavesARoundOfNTracks) {
    Split("8012800080");
    Compute("0", "0", 0);
    EXPECT_EQ(host.dialogs, (std::vector<Dialog>{{9, 223}}));
    EXPECT_EQ(Tail(Tables().TrackStarts), (Texts{"8012", "8000"}));
    EXPECT_EQ(Tail(Tables().TrackSizes), (Texts{"FFFFFFED", ""}));
}

// ---- Property: random pointer texts and answers -------------------------

int32_t W32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// 16 bytes hold the longest result here, eight hex digits and the terminator.
std::string Printf(const char* format, uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Written independently of the code under test, from the stated results.
std::string StartText(int32_t v) {
    if (v >= 0) return Printf("%X", static_cast<uint32_t>(v));
    // Starts from -32768 to -1 are printed as their low four hex digits, so -256 gives FF00.
    if (v >= -32768) return Printf("%04X", static_cast<uint32_t>(v) & 0xFFFFu);
    return Printf("%08X", static_cast<uint32_t>(v));
}

// For example, -2 reads back as 65534, matching the read-back note in the edge cases.
int32_t ReadBack(int32_t v) { return (v >= -32768 && v <= -1) ? v + 65536 : v; }

std::string SizeText(int32_t c, int16_t negfix) {
    if (c >= 0) return Printf("%X", static_cast<uint32_t>(c));
    // The lowest 32-bit value has no positive magnitude, so it keeps eight digits even after a
    // minus sign.
    if (negfix == 0 || c == std::numeric_limits<int32_t>::min())
        return (negfix == 0 ? "" : "-") + Printf("%08X", static_cast<uint32_t>(c));
    return "-" + Printf("%X", static_cast<uint32_t>(-c));
}

// Random lowercasing of A-F checks that pieces and answers are parsed regardless of case.
std::string RandomCase(std::string s, std::mt19937& rng) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'F' && rng() % 2) ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

TEST_F(TablesTest, PropertyStartsAndSizesFollowTheArithmetic) {
    // The fixed seed makes every round, and any failure it reports, repeat the same way.
    std::mt19937 rng(4242);
    // The kinds are zero, a 16-bit value, a 16-bit value raised by 0x8000, and a full 32-bit
    // value, so strips above and below the pieces both occur.
    auto pick32 = [&](int kind) -> uint32_t {
        switch (kind) {
            case 0: return 0;
            case 1: return rng() & 0xFFFFu;
            case 2: return (rng() & 0xFFFFu) + 0x8000u;
            default: return static_cast<uint32_t>(rng());
        }
    };
    auto answer = [&](uint32_t v) {
        // A zero is sometimes given as an empty answer, which must also count as zero.
        if (v == 0 && rng() % 2) return std::string();
        std::string zeros(rng() % 3, '0');
        return RandomCase(zeros + Printf("%X", v), rng);
    };
    for (int round = 0; round < 1500; ++round) {
        const uint32_t strip = pick32(static_cast<int>(rng() % 4));
        const uint32_t base = pick32(static_cast<int>(rng() % 4));
        const int16_t negfix = std::array<int16_t, 3>{0, 1, -3}[rng() % 3];
        const int16_t endian = std::array<int16_t, 3>{0, 1, 2}[rng() % 3];
        const size_t n = rng() % 12;
        std::vector<uint16_t> pointers(n);
        std::string text;
        for (uint16_t& p : pointers) {
            p = static_cast<uint16_t>(rng());
            // With a nonzero endian, the text is written byte-swapped, so the split's swap should
            // bring back p.
            const uint16_t written = endian ? static_cast<uint16_t>((p << 8) | (p >> 8)) : p;
            text += RandomCase(Printf("%04X", written), rng);
        }
        Split(text, endian);
        Compute(answer(base), answer(strip), negfix);
        ASSERT_TRUE(host.dialogs.empty());

        std::vector<int32_t> starts(n);
        for (size_t i = 0; i < n; ++i) {
            // This mirrors the code under test: piece minus strip wrapped to 32 bits, read back,
            // then plus base, wrapped again.
            const int32_t d = ReadBack(W32(int64_t{pointers[i]} - strip));
            starts[i] = W32(int64_t{d} + base);
            ASSERT_EQ(Tables().TrackStarts[i + 1], StartText(starts[i]))
                << "round " << round << " track " << i + 1;
        }
        for (size_t i = 0; i + 1 < n; ++i) {
            // Sizes are taken between read-back starts, so a start printed as FF00 counts as
            // 0xFF00.
            const int32_t c = W32(int64_t{ReadBack(starts[i + 1])} - 1 - ReadBack(starts[i]));
            ASSERT_EQ(Tables().TrackSizes[i + 1], SizeText(c, negfix))
                << "round " << round << " track " << i + 1;
        }
        if (n > 0) {
            ASSERT_EQ(Tables().TrackSizes[n], "");
        }
    }
}

TEST_F(TablesTest, LongLoadedTextsWork) {
    // 300,001 tracks: far past what 16-bit positions could reach.
    std::string text;
    for (uint32_t i = 0; i < 300000; ++i) text += Printf("%04X", i & 0xFFFFu);
    // 1,200,003 characters is 3 mod 8, so "800" becomes a 300,001st, three-character track.
    text += "800";
    Split(text);
    Compute("100000", "0", 0);
    ExpectShape(300001);
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_EQ(Tables().PointerPieces[70000], Printf("%04X", 69999 & 0xFFFF));
    // Piece 70000 is 69999 & FFFF = 116F, plus base 100000.
    EXPECT_EQ(Tables().TrackStarts[70000], "10116F");
    EXPECT_EQ(Tables().TrackStarts[300001], "100800");
    EXPECT_EQ(Tables().TrackSizes[70000], "0");
    // Track 65536 starts at 10FFFF and the next at 100000, so 100000 - 1 - 10FFFF = -10000 hex.
    EXPECT_EQ(Tables().TrackSizes[65536], "FFFF0000");
}

}  // namespace
}  // namespace tc::test
