// The direct report against the round run statement by statement: for any
// input that raises no error (what strict input guarantees) the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/report_format.h"
#include "batch/track_builder.h"
#include "batch/typed_round.h"

namespace {

// Twenty-two characters: the decimal digits, then A to F, then a to f, so a byte taken modulo 22
// picks one of them.
const char kDigits[] = "0123456789ABCDEFabcdef";

// The first byte picks a length of 1 to 8, and each byte after it picks a digit. Once the input
// runs out the digits are '0'. For example, bytes 02 0A 10 give "Aa". Because the text is never
// empty and never longer than 8 digits, the stoul calls below always find a number.
std::string HexText(const uint8_t*& p, const uint8_t* end) {
    const size_t n = p < end ? 1 + *p++ % 8 : 1;
    std::string text;
    for (size_t k = 0; k < n; ++k) text += kDigits[p < end ? *p++ % 22 : 0];
    return text;
}

// Reads a little-endian 16-bit value and gives 0 when fewer than two bytes are left.
int16_t Option(const uint8_t*& p, const uint8_t* end) {
    if (end - p < 2) return 0;
    const int16_t v = static_cast<int16_t>(p[0] | (p[1] << 8));
    p += 2;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    tc::ReportSettings s;
    s.base = HexText(p, end);
    s.strip = HexText(p, end);
    s.cntrOpt = Option(p, end);
    s.cntrBase = Option(p, end);
    s.endianOpt = Option(p, end);
    s.negfix = Option(p, end);

    std::vector<uint16_t> pointers;
    std::string text;
    // Each byte pair, taken high byte first, becomes four lowercase hex digits of the typed text.
    // The stored pointer is swapped when endianOpt is nonzero, so bytes 12 34 give the text "1234"
    // and the pointer 0x3412.
    while (end - p >= 2 && pointers.size() < 512) {
        const uint16_t v = static_cast<uint16_t>((p[0] << 8) | p[1]);
        p += 2;
        static const char hex[] = "0123456789abcdef";
        for (int shift = 12; shift >= 0; shift -= 4) text += hex[(v >> shift) & 15];
        pointers.push_back(s.endianOpt != 0 ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v);
    }

    tc::TypedRoundInput in;
    in.base = s.base;
    in.strip = s.strip;
    in.pointerText = text;
    in.cntrOpt = s.cntrOpt;
    in.cntrBase = s.cntrBase;
    in.endianOpt = s.endianOpt;
    in.negfix = s.negfix;
    const tc::TypedRound round = tc::RunTypedRound(in);
    // Inputs made this way must never make the round report an error.
    if (round.reported) std::abort();
    tc::StringSink statement;
    std::string message;
    if (!tc::WriteTypedReport(statement, message)) std::abort();

    // Works out the track starts again from the pointers, must match the round's starts, and then
    // compares the fast report with the statement-by-statement one byte for byte.
    const std::vector<uint32_t> starts =
        tc::TrackStarts(pointers, static_cast<int32_t>(std::stoul(s.strip, nullptr, 16)),
                        static_cast<int32_t>(std::stoul(s.base, nullptr, 16)));
    if (starts != round.starts) std::abort();
    tc::StringSink fast;
    tc::WriteReportFast(s, starts, std::nullopt, fast);
    if (fast.bytes != statement.bytes) std::abort();
    return 0;
}
