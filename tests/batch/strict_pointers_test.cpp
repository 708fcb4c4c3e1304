/*
 * Tests StrictPointerReader, which turns hex text into 16-bit pointers, fed in pieces through Feed
 * and closed with Finish before Pointers and Error are read. Each case runs twice, once as a whole
 * string and once a byte at a time, and both runs must give the same outcome. Separators are
 * whitespace and commas, and tokens may carry a 0x, 0X or $ prefix. The first token's width
 * decides how digits are read: 2-digit tokens are bytes paired high then low, and multiples of 4
 * are whole pointers.
 */
#include "batch/strict_pointers.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

// The result of one read: whether Feed and Finish both succeeded, the pointers gathered, and the
// error text.
struct Outcome {
    bool ok;
    std::vector<uint16_t> pointers;
    std::string error;
};

Outcome ReadWhole(const std::string& text) {
    StrictPointerReader r;
    // Finish runs only if Feed succeeded; it catches faults seen only at the end, such as "80 12
    // 8A", whose sixth byte has no partner.
    const bool ok = r.Feed(text) && r.Finish();
    return {ok, r.Pointers(), r.Error()};
}

// The same text fed a byte at a time: splits may fall inside a prefix.
Outcome ReadByBytes(const std::string& text) {
    StrictPointerReader r;
    bool ok = true;
    // Stops at the first refusal, so Error keeps the first fault, and Finish is then skipped.
    for (char c : text)
        if (!(ok = r.Feed(std::string_view(&c, 1)))) break;
    ok = ok && r.Finish();
    return {ok, r.Pointers(), r.Error()};
}

// "80 12 8a 40" pairs bytes 80 and 12 into 0x8012, matching the single token "80128A40".
TEST(StrictPointers, AcceptedForms) {
    struct Good {
        const char* text;
        std::vector<uint16_t> pointers;
    } good[] = {
        {"", {}},
        {"  \n\t, ,", {}},
        {"80128A40", {0x8012, 0x8A40}},
        {"80 12 8a 40", {0x8012, 0x8A40}},
        {"0x8012,0X8a40", {0x8012, 0x8A40}},
        {"$8012\r\n$8A40\r\n", {0x8012, 0x8A40}},
        {"00 00\n00 12", {0x0000, 0x0012}},
        {"0x00 0x00 $01 $02", {0x0000, 0x0102}},
        {"80128A40 9F00,00000001", {0x8012, 0x8A40, 0x9F00, 0x0000, 0x0001}},
        {"FFFF\f\v0001", {0xFFFF, 0x0001}},
    };
    for (const Good& g : good) {
        // A split inside a prefix or token must not change the pointers or the error.
        for (const Outcome& o : {ReadWhole(g.text), ReadByBytes(g.text)}) {
            EXPECT_TRUE(o.ok) << g.text << ": " << o.error;
            EXPECT_EQ(o.pointers, g.pointers) << g.text;
        }
    }
}

// Lines and columns count from 1. A column points at the offending character, or at the start of a
// token including its prefix, as in "$ 1234" at column 1.
TEST(StrictPointers, RefusedWithLineAndColumn) {
    struct Bad {
        const char* text;
        const char* error;
    } bad[] = {
        {"8012G", "line 1, column 5: 'G' is not a hex digit"},
        {"8012\n\n  x", "line 3, column 3: 'x' is not a hex digit"},
        {"00x12", "line 1, column 3: 'x' is not a hex digit"},
        {"0x0x12", "line 1, column 4: 'x' is not a hex digit"},
        {"$$12", "line 1, column 2: '$' is not a hex digit"},
        {"12$34", "line 1, column 3: '$' is not a hex digit"},
        {"1234 0x", "line 1, column 6: '0x' has no hex digits after it"},
        {"1234 0X,5678", "line 1, column 6: '0X' has no hex digits after it"},
        {"$ 1234", "line 1, column 1: '$' has no hex digits after it"},
        {"80 12 8A", "line 1, column 7: 6 hex digits do not make whole 4-digit pointers: the "
                     "last pointer, from here, has 2 digits"},
        {"1234\x7f", "line 1, column 5: byte 0x7F is not a hex digit"},
    };
    for (const Bad& b : bad) {
        for (const Outcome& o : {ReadWhole(b.text), ReadByBytes(b.text)}) {
            EXPECT_FALSE(o.ok) << b.text;
            EXPECT_EQ(o.error, b.error) << b.text;
        }
    }
}

// The first token sets the width of every token: a digit dropped from one
// is caught at that token instead of shifting every pointer after it.
TEST(StrictPointers, EveryTokenHasTheFirstOnesWidth) {
    // anyWidth is reported at the first token itself, for example "801 2" at column 1. The other
    // two messages blame a later token whose width differs from the first token's.
    const std::string anyWidth = "every token must have 2 (bytes) or a multiple of 4 (pointers)";
    const std::string bytes = "expected 2, as in the first token (bytes)";
    const std::string words = "expected a multiple of 4, as in the first token";
    struct Bad {
        const char* text;
        std::string error;
    } bad[] = {
        {"8012 8A4 9F00 0", "line 1, column 6: a token of 3 hex digits; " + words},
        {"8012 8A40 9F00 0", "line 1, column 16: a token of 1 hex digit; " + words},
        {"80128A40 0x9F0", "line 1, column 10: a token of 3 hex digits; " + words},
        {"1234\n5", "line 2, column 1: a token of 1 hex digit; " + words},
        {"80 12 8A40", "line 1, column 7: a token of 4 hex digits; " + bytes},
        {"80\n12\n$8\n", "line 3, column 1: a token of 1 hex digit; " + bytes},
        {"12 3", "line 1, column 4: a token of 1 hex digit; " + bytes},
        {"80 12 0", "line 1, column 7: a token of 1 hex digit; " + bytes},
        {"801 2", "line 1, column 1: a token of 3 hex digits; " + anyWidth},
        {"0 0 0 0", "line 1, column 1: a token of 1 hex digit; " + anyWidth},
        {"  0x0 0x0 0x00", "line 1, column 3: a token of 1 hex digit; " + anyWidth},
        {"\n\n 123456", "line 3, column 2: a token of 6 hex digits; " + anyWidth},
        {"80128A409F0", "line 1, column 1: a token of 11 hex digits; " + anyWidth},
    };
    for (const Bad& b : bad) {
        for (const Outcome& o : {ReadWhole(b.text), ReadByBytes(b.text)}) {
            EXPECT_FALSE(o.ok) << b.text;
            EXPECT_EQ(o.error, b.error) << b.text;
        }
    }
}

}  // namespace
}  // namespace tc
