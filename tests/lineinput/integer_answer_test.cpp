/*
 * Checks ParseIntegerAnswer against a table of answer texts, each row giving the text, whether it
 * is accepted and the 16-bit value it yields. The neutral forms (empty, a lone minus, a bare
 * ampersand or radix prefix) count as zero, so a partly typed answer stays acceptable. Hex and
 * octal wrap into the signed range, so &HFFFF and &O177777 give -1.
 */
#include <gtest/gtest.h>

#include "console/integer_answer.h"

namespace tc {
namespace {

struct Answer {
    const char* text;
    bool ok;
    int16_t value;
};

class IntegerAnswerTable : public ::testing::TestWithParam<Answer> {};

TEST_P(IntegerAnswerTable, AcceptsOnlyTheEditorsForms) {
    const Answer& a = GetParam();
    // Starting at 1234 lets the second check tell that a refused answer leaves the value alone and
    // an accepted one writes it, even when it writes 0.
    int16_t value = 1234;
    EXPECT_EQ(ParseIntegerAnswer(a.text, value), a.ok) << '"' << a.text << '"';
    EXPECT_EQ(value, a.ok ? a.value : 1234) << '"' << a.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Forms, IntegerAnswerTable,
    ::testing::Values(
        // Neutral forms.
        Answer{"", true, 0}, Answer{"-", true, 0}, Answer{"&", true, 0}, Answer{"&H", true, 0},
        Answer{"&h", true, 0}, Answer{"&O", true, 0}, Answer{"&o", true, 0},
        // Decimal.
        Answer{"0", true, 0}, Answer{"-0", true, 0}, Answer{"7", true, 7},
        Answer{"32767", true, 32767}, Answer{"-32768", true, -32768},
        Answer{"32768", false, 0}, Answer{"-32769", false, 0}, Answer{"40000", false, 0},
        Answer{"100000", false, 0}, Answer{"99999999999999999999", false, 0},
        Answer{"00", false, 0}, Answer{"01", false, 0}, Answer{"-01", false, 0},
        Answer{"--1", false, 0}, Answer{"+1", false, 0}, Answer{" 1", false, 0},
        Answer{"1 ", false, 0}, Answer{"1.0", false, 0}, Answer{"1e3", false, 0},
        Answer{"1-", false, 0}, Answer{"\"1\"", false, 0},
        // Hexadecimal.
        Answer{"&HFFFF", true, -1}, Answer{"&H8000", true, -32768}, Answer{"&h7fff", true, 32767},
        Answer{"&H0", true, 0}, Answer{"&H00001", false, 0}, Answer{"&H10000", false, 0},
        Answer{"&HG", false, 0}, Answer{"&H-1", false, 0}, Answer{"-&H1", false, 0},
        // Octal.
        Answer{"&O177777", true, -1}, Answer{"&o77777", true, 32767}, Answer{"&O000017", true, 15},
        Answer{"&O200000", false, 0}, Answer{"&O0000017", false, 0}, Answer{"&O8", false, 0},
        // Other ampersand forms.
        Answer{"&B1", false, 0}, Answer{"&17", false, 0}, Answer{"&&", false, 0}));

}  // namespace
}  // namespace tc
