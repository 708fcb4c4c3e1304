#include "console/answer_validator.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tc {
namespace {

constexpr AnswerKind T = AnswerKind::Text;
constexpr AnswerKind I = AnswerKind::Integer16;

struct Case {
    std::string answer;
    AnswerKind kind;
    bool acceptable;
    std::string text;
    int number;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << (c.kind == T ? "text " : "int ") << '[' << c.answer << ']';
}

class Validate : public ::testing::TestWithParam<Case> {};

TEST_P(Validate, GivesAcceptanceAndValue) {
    const Case& c = GetParam();
    const AnswerCheck got = ValidateAnswer(c.answer, c.kind);
    EXPECT_EQ(got.acceptable, c.acceptable);
    if (!c.acceptable) return;
    if (c.kind == T) EXPECT_EQ(got.text, c.text);
    else EXPECT_EQ(got.number, c.number);
}

const Case kCases[] = {
    // Field rules, seen through text answers.
    {"", T, true, "", 0},
    {"1234", T, true, "1234", 0},
    {"12,34", T, false, "", 0},
    {",", T, false, "", 0},
    {"\"12,34\"", T, true, "12,34", 0},
    {"\"12,34", T, true, "12,34", 0},  // never closed
    {"\"", T, true, "", 0},
    {"\"\"", T, true, "", 0},
    {"\"ab\"c", T, false, "", 0},
    {"\"ab\",", T, false, "", 0},       // the comma starts a second field
    {"\"ab\",\"cd\"", T, false, "", 0},
    {"ab\"c\"", T, true, "ab\"c\"", 0}, // quotes inside a field are plain
    {" \"a\"", T, true, " \"a\"", 0},   // not the field's first character
    {"  AB  ", T, true, "  AB  ", 0},   // nothing trimmed
    {"a\x1b" "b", T, true, "a\x1b" "b", 0},
    // Integer answers: the field rules first, then the number forms.
    {"", I, true, "", 0},
    {"-", I, true, "", 0},
    {"32767", I, true, "", 32767},
    {"-32768", I, true, "", -32768},
    {"32768", I, false, "", 0},
    {"-32769", I, false, "", 0},
    {"40000", I, false, "", 0},
    {"-0", I, true, "", 0},
    {"01", I, false, "", 0},
    {"&", I, true, "", 0},
    {"&o", I, true, "", 0},
    {"&HFFFF", I, true, "", -1},
    {"&h8000", I, true, "", -32768},
    {"&H7fff", I, true, "", 32767},
    {"&H00001", I, false, "", 0},
    {"&O177777", I, true, "", -1},
    {"&O200000", I, false, "", 0},
    {"&B", I, false, "", 0},
    {"+1", I, false, "", 0},
    {" 1", I, false, "", 0},
    {"1 ", I, false, "", 0},
    {"1.", I, false, "", 0},
    {"1E2", I, false, "", 0},
    {"\"12\"", I, false, "", 0},  // a quote is no digit, even as a field's quote
    {"\"", I, false, "", 0},
    {"1,2", I, false, "", 0},
};

INSTANTIATE_TEST_SUITE_P(Table, Validate, ::testing::ValuesIn(kCases));

// Backspace relies on it: taking the last character off an acceptable
// answer never makes it unacceptable.
TEST(ValidateAnswer, EveryPrefixOfAnAcceptableAnswerIsAcceptable) {
    for (const Case& c : kCases) {
        if (!c.acceptable) continue;
        for (std::size_t n = 0; n <= c.answer.size(); ++n)
            EXPECT_TRUE(ValidateAnswer(c.answer.substr(0, n), c.kind).acceptable)
                << '[' << c.answer.substr(0, n) << "] of [" << c.answer << ']';
    }
}

}  // namespace
}  // namespace tc
