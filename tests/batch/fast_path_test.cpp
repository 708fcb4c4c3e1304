// The direct path against the statement-by-statement round: the same bytes
// for every input that raises no error.
#include <random>

#include "batch/report_format.h"
#include "batch/track_builder.h"
#include "batch/typed_round.h"
#include "calc/calc_state.h"
#include "report/report_writer.h"
#include "test_support.h"

namespace tc::test {
namespace {

// One round's inputs, fed to both report paths: base and strip as hex text, pointers as numbers,
// and the four options as raw 16-bit settings values.
struct RoundCase {
    std::string base, strip;  // hex digits, any case
    std::vector<uint16_t> pointers;
    int16_t cntrOpt, cntrBase, endianOpt, negfix;
};

// Writes each pointer as four hex digits with no separator; for example, {0x8012, 0x0A40} gives
// "80120a40" with lower and "80120A40" without.
std::string PointerText(const std::vector<uint16_t>& pointers, bool lower) {
    std::string text;
    for (uint16_t p : pointers) {
        char buf[8];
        std::snprintf(buf, sizeof buf, lower ? "%04x" : "%04X", p);
        text += buf;
    }
    return text;
}

class FastPath : public ReportTest {
protected:
    // The round of the window tool, statement by statement.
    std::string StatementReport(const RoundCase& c) {
        CalcSettings& s = Settings();
        s = CalcSettings{};
        s.BaseOffset = c.base;
        s.StripAmt = c.strip;
        // Odd pointer counts get lowercase text and even counts uppercase, so the statement path
        // parses both cases; three pointers give lowercase.
        s.PointerText = PointerText(c.pointers, c.pointers.size() % 2 == 1);
        s.CntrOpt = c.cntrOpt;
        s.CntrBase = c.cntrBase;
        s.EndianOpt = c.endianOpt;
        s.Negfix = c.negfix;
        // Splitting, track computation and writing run in this order on the settings filled in
        // above.
        SplitPointers();
        ComputeTracks();
        WriteReport(Path("round.txt"));
        // A dialog would mean the statement path raised an error, which no input here should do;
        // clearing keeps one case's dialogs out of the next.
        EXPECT_TRUE(host.dialogs.empty());
        host.dialogs.clear();
        return ReadBytes(Path("round.txt"));
    }

    // Track starts come straight from the arithmetic. A nonzero endianOpt first swaps each
    // pointer's two bytes, so 0x1280 becomes 0x8012, and strip and base are parsed as hex.
    static std::vector<uint32_t> Starts(const RoundCase& c) {
        std::vector<uint16_t> pointers = c.pointers;
        if (c.endianOpt != 0)
            for (uint16_t& p : pointers) p = static_cast<uint16_t>((p >> 8) | (p << 8));
        return TrackStarts(pointers, static_cast<int32_t>(std::stoul(c.strip, nullptr, 16)),
                           static_cast<int32_t>(std::stoul(c.base, nullptr, 16)));
    }

    // Passes the same settings with no end (nullopt) and gathers the written bytes in a string
    // sink.
    static std::string FastReport(const RoundCase& c) {
        ReportSettings s{c.base, c.strip, c.cntrOpt, c.cntrBase, c.endianOpt, c.negfix};
        StringSink sink;
        WriteReportFast(s, Starts(c), std::nullopt, sink);
        return sink.bytes;
    }
};

TEST_F(FastPath, WorkedExamples) {
    // The cases cover pointers below the strip amount, bases on both sides of 80000000, negative
    // options, an empty pointer list and a single byte-swapped pointer.
    const RoundCase cases[] = {
        {"70000", "8000", {0x8012, 0x8A40, 0x9F00}, 0, 0, 0, 0},
        {"0", "8000", {0x9000, 0x8800}, 0, 0, 0, 1},
        {"10000", "8000", {0x7FFE, 0x7FFF, 0x0000}, 1, 1, 0, 0},
        {"10000", "9000", {0x0000, 0x1000}, 0, 0, 0, 0},
        {"7FFFFFFF", "0", {0x0000, 0x0001, 0x0002}, 0, 1, 0, 1},
        {"80000000", "1", {0x0000, 0x0000, 0xFFFF}, -1, 5, 1, -1},
        {"70000", "8000", {}, 0, 0, 0, 0},
        {"70000", "8000", {0x1280}, 0, 0, 1, 0},
    };
    for (const RoundCase& c : cases) EXPECT_EQ(FastReport(c), StatementReport(c)) << c.base;
}

TEST_F(FastPath, RandomRoundsGiveTheSameBytes) {
    // A fixed seed draws the same 300 rounds on every run, so a failing round can be repeated.
    std::mt19937 rng(20261216);
    auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
    // One pointer in three comes from these edge values.
    const uint16_t edges[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0x8001, 0xFFFF, 0xFFFE, 0x4000};
    const int16_t options[] = {0, 1, -1, 2, 32767, -32768};
    for (int round = 0; round < 300; ++round) {
        RoundCase c;
        auto hex = [&]() {
            // Draws 1 to 8 digits from a mix of upper- and lowercase, so every value fits 32 bits.
            const uint32_t digits = 1 + pick(8);
            std::string text;
            for (uint32_t d = 0; d < digits; ++d) text += "0123456789ABCDEFabcdef"[pick(22)];
            return text;
        };
        c.base = hex();
        c.strip = pick(3) == 0 ? "8000" : hex();
        // One round in four has 0 to 2 pointers; the rest have up to 59.
        const uint32_t n = pick(4) == 0 ? pick(3) : pick(60);
        for (uint32_t k = 0; k < n; ++k)
            c.pointers.push_back(pick(3) == 0 ? edges[pick(8)] : static_cast<uint16_t>(pick(65536)));
        c.cntrOpt = options[pick(6)];
        c.cntrBase = options[pick(6)];
        c.endianOpt = options[pick(6)];
        c.negfix = options[pick(6)];
        // Stops at the first round that differs and prints its inputs with the pointers in
        // uppercase.
        ASSERT_EQ(FastReport(c), StatementReport(c)) << "round " << round << " base " << c.base
                                                      << " strip " << c.strip << " pointers "
                                                      << PointerText(c.pointers, false);
    }
}

// --as-typed reads its tracks back from the round's tables: the same
// numbers as the direct arithmetic.
TEST_F(FastPath, TypedRoundTablesGiveTheDirectStarts) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        RoundCase c;
        // Decimal digits, which Starts still reads as hex.
        c.base = std::to_string(rng() % 100000);
        c.strip = (round % 2) ? "8000" : "FFFF";
        for (int k = 0; k < 20; ++k) c.pointers.push_back(static_cast<uint16_t>(rng()));
        // endianOpt is 1 every third round and 0 otherwise.
        c.endianOpt = static_cast<int16_t>(round % 3 == 0);
        TypedRoundInput in;
        in.base = c.base;
        in.strip = c.strip;
        in.pointerText = PointerText(c.pointers, false);
        in.endianOpt = c.endianOpt;
        const TypedRound typed = RunTypedRound(in);
        SetHost(&host);
        // A round that reported nothing must give the same starts as the direct arithmetic.
        EXPECT_FALSE(typed.reported);
        EXPECT_EQ(typed.starts, Starts(c)) << round;
    }
}

}  // namespace
}  // namespace tc::test
