/*
 * Drives AskQuestion through a HeadlessHost: each test scripts keys into the host, runs the
 * question inside host.Run, then reads the shared Screen() to check the stored value, the echoed
 * row and the cursor. Probe looks at the screen while the editor still waits, and TearDown resets
 * the console between tests. Table tests cover integer and text answers; the rest cover control
 * keys, the 255-character limit, column-80 wraps, undone scrolls, pending keys, stop requests and
 * pending errors.
 */
#include "console/line_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "console/console.h"
#include "console/headless_host.h"
#include "runtime/runtime.h"

namespace tc {
namespace {

// The dump holds each row as kColumns cells plus one separator, so row r starts at
// (r-1)*(kColumns+1); for an all-blank row find_last_not_of gives npos, npos+1 wraps to 0, and the
// row becomes empty.
std::string RowText(int row) {
    const std::string dump = Screen().DumpText();
    std::string line = dump.substr((row - 1) * (TextScreen::kColumns + 1), TextScreen::kColumns);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

KeyPress Ctrl(int sym) {
    KeyPress k;
    k.sym = sym;
    k.mod = kModLeftCtrl;
    return k;
}

KeyPress Plain(int sym) {
    KeyPress k;
    k.sym = sym;
    return k;
}

class LineInput : public ::testing::Test {
protected:
    // Takes back a probe's bell hook, so the next test hears the bell.
    void TearDown() override { ResetConsole(); }

    // One key per poll, so a long script never overflows the 15-key ring.
    void Keys(const std::string& text) {
        for (char c : text) {
            host.Type(std::string(1, c));
            host.Idle(1);
        }
    }
    void Press(const KeyPress& key) {
        host.Key(key);
        host.Idle(1);
    }
    // Ctrl+G runs the bell hook mid-question: a way to look at the screen
    // while the editor waits, without touching the answer.
    void Probe(std::function<void()> look) {
        Screen().onBell = std::move(look);
        Press(Ctrl('g'));
    }

    // True when the program ended (a stop request).
    template <typename Target>
    bool Ask(const std::string& prompt, Target& target,
             const std::function<void()>& before = [] {}) {
        // before runs inside the run just ahead of AskQuestion, so the screen state it sets up is
        // what the prompt is printed onto.
        return host.Run([&] {
            before();
            AskQuestion(prompt, target);
        });
    }

    HeadlessHost host;
};

struct Typed {
    std::string name;
    std::string keys;
    std::string row1;   // the prompt row afterwards
    std::string text;   // text question's value
    int number;         // integer question's value
};

void PrintTo(const Typed& t, std::ostream* os) { *os << t.name; }

class TypedInteger : public LineInput, public ::testing::WithParamInterface<Typed> {};
class TypedText : public LineInput, public ::testing::WithParamInterface<Typed> {};

// target starts at 99 so a stored 0 can be seen; after Enter the cursor must be at the start of
// row 2.
TEST_P(TypedInteger, StoresValueAndShowsAnswer) {
    const Typed& t = GetParam();
    Keys(t.keys);
    int16_t target = 99;
    EXPECT_FALSE(Ask("N:", target));
    EXPECT_EQ(target, t.number);
    EXPECT_EQ(RowText(1), t.row1);
    EXPECT_EQ(Screen().Row(), 2);
    EXPECT_EQ(Screen().Column(), 1);
}

// Refused keys are never echoed, so row 1 shows only the accepted prefix: in 40000 the fifth digit
// would overflow, no digit may follow a leading 0 or -0, &B stops at the ampersand, and in "+
// 1.5E2" the sign, space, point and E all fall away, leaving 152.
INSTANTIATE_TEST_SUITE_P(Table, TypedInteger, ::testing::Values(
    Typed{"EnterAtOnce", "\r", "N:", "", 0},
    Typed{"FifthDigitOfFortyThousand", "40000\r", "N:4000", "", 4000},
    Typed{"LastDigitOf32768", "32768\r", "N:3276", "", 3276},
    Typed{"LastDigitOfMinus32769", "-32769\r", "N:-3276", "", -3276},
    Typed{"Minus32768", "-32768\r", "N:-32768", "", -32768},
    Typed{"NothingAfterLeadingZero", "007\r", "N:0", "", 0},
    Typed{"NothingAfterMinusZero", "-05\r", "N:-0", "", 0},
    Typed{"LoneMinus", "-\r", "N:-", "", 0},
    Typed{"HexFFFF", "&HFFFF\r", "N:&HFFFF", "", -1},
    Typed{"Hex8000", "&H8000\r", "N:&H8000", "", -32768},
    Typed{"Hex7fff", "&h7fff\r", "N:&h7fff", "", 32767},
    Typed{"FifthHexDigit", "&H00001\r", "N:&H0000", "", 0},
    Typed{"Octal65535", "&O177777\r", "N:&O177777", "", -1},
    Typed{"AmpersandB", "&B1\r", "N:&", "", 0},
    Typed{"SignSpacePointExponent", "+ 1.5E2\r", "N:152", "", 152},
    Typed{"QuoteAndComma", "\"1,2\r", "N:12", "", 12},
    Typed{"TabSpacesRefused", "1\t2\r", "N:12", "", 12},
    Typed{"Backspace", "12\b\b3\r", "N:3", "", 3}),
    [](const auto& info) { return info.param.name; });

TEST_P(TypedText, StoresValueAndShowsAnswer) {
    const Typed& t = GetParam();
    Keys(t.keys);
    std::string target = "old";
    EXPECT_FALSE(Ask("T:", target));
    EXPECT_EQ(target, t.text);
    EXPECT_EQ(RowText(1), t.row1);
    EXPECT_EQ(Screen().Row(), 2);
    EXPECT_EQ(Screen().Column(), 1);
}

// A comma is refused unless the field opened with a quote, and once that quote closes nothing more
// is taken; a tab pads to the next multiple of eight, so three letters gain five spaces and none
// gain eight.
INSTANTIATE_TEST_SUITE_P(Table, TypedText, ::testing::Values(
    Typed{"EnterAtOnce", "\r", "T:", "", 0},
    Typed{"CommaRefused", "12,34\r", "T:1234", "1234", 0},
    Typed{"CommaInQuotes", "\"12,34\"\r", "T:\"12,34\"", "12,34", 0},
    Typed{"UnclosedQuote", "\"12,3\r", "T:\"12,3", "12,3", 0},
    Typed{"NothingAfterClosingQuote", "\"ab\"c,\r", "T:\"ab\"", "ab", 0},
    Typed{"QuoteAfterLetter", "a\"b\r", "T:a\"b", "a\"b", 0},
    Typed{"SpacesKept", "  AB\r", "T:  AB", "  AB", 0},
    Typed{"EscIsTyped", "ab\x1b" "c\r", "T:ab.c", "ab\x1b" "c", 0},
    Typed{"TabAtLength3", "abc\t|\r", "T:abc     |", "abc     |", 0},
    Typed{"TabAtLength0", "\t|\r", "T:        |", "        |", 0},
    Typed{"Backspace", "ab\b\bc\b\bd\r", "T:d", "d", 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(LineInput, EscShowsItsGlyph) {
    Keys("\x1b\r");
    std::string target;
    Ask("T:", target);
    EXPECT_EQ(Screen().CharAt(1, 3), 27);
}

// Ctrl codes 10, 11, 12 and 28 to 31 and the plain arrow, function and Delete keys change neither
// the answer nor the screen, and row 2 stays empty.
TEST_F(LineInput, KeysWithoutAnEditingMeaningAreIgnored) {
    Keys("1");
    for (int sym : {'j', 'k', 'l', '\\', ']', '6', '-'}) Press(Ctrl(sym));  // 10 11 12 28..31
    for (int sym : {kKeyLeft, kKeyUp, kKeyF1, kKeyDelete}) Press(Plain(sym));
    Keys("2\r");
    std::string target;
    Ask("T:", target);
    EXPECT_EQ(target, "12");
    EXPECT_EQ(RowText(1), "T:12");
    EXPECT_EQ(RowText(2), "");
}

// Ctrl+A gives code 1, which has no editing meaning, so it is stored and its glyph appears after
// the a, in column 4.
TEST_F(LineInput, OtherControlCodesAreTyped) {
    Keys("a");
    Press(Ctrl('a'));
    Keys("\r");
    std::string target;
    Ask("T:", target);
    EXPECT_EQ(target, "a\x01");
    EXPECT_EQ(Screen().CharAt(1, 4), 1);
}

TEST_F(LineInput, BellSoundsWithoutEnteringTheAnswer) {
    Keys("1");
    Press(Ctrl('g'));
    Keys("2\r");
    int16_t target = 0;
    Ask("N:", target);
    EXPECT_EQ(host.Tones(), 1);
    EXPECT_EQ(target, 12);
    EXPECT_EQ(RowText(1), "N:12");
}

// A tab at length 252 would need four spaces to reach 256, but the answer stops at 255, so three
// are fed and the x after them is ignored.
TEST_F(LineInput, TabAtLength252FeedsOnlyThreeSpaces) {
    Keys(std::string(252, 'a') + "\tx\r");
    std::string target;
    Ask("T:", target);
    EXPECT_EQ(target, std::string(252, 'a') + "   ");
    // 2 + 255 characters: three full rows and 17 cells of the fourth.
    EXPECT_EQ(RowText(4), std::string(14, 'a'));
    EXPECT_EQ(Screen().CharAt(4, 18), ' ');
    EXPECT_EQ(Screen().Row(), 5);
}

// Only 255 b's fit, so the 256th is dropped; the backspace then takes one, leaving 254 before the
// c.
TEST_F(LineInput, The256thKeyIsIgnored) {
    Keys(std::string(256, 'b') + "\bc\r");
    std::string target;
    Ask("T:", target);
    EXPECT_EQ(target, std::string(254, 'b') + "c");
}

// The 75-character prompt and five letters fill row 1 to column 80 with the wrap still pending;
// the backspace must put Z back in column 80, not on a new row.
TEST_F(LineInput, BackspaceAtColumn80TypesThereAgain) {
    const std::string prompt(75, 'P');
    Keys("abcde\bZ\r");
    std::string target;
    Ask(prompt, target);
    EXPECT_EQ(target, "abcdZ");
    EXPECT_EQ(RowText(1), prompt + "abcdZ");
    EXPECT_EQ(RowText(2), "");
    EXPECT_EQ(Screen().Row(), 2);  // a full row and Enter: no empty row
    EXPECT_EQ(Screen().Column(), 1);
}

TEST_F(LineInput, BackspaceAfterAPromptEndingInColumn80) {
    // The prompt leaves a wrap pending; the reprinted answer must honour it.
    const std::string prompt(80, 'P');
    Keys("ab\bc\r");
    std::string target;
    Ask(prompt, target);
    EXPECT_EQ(target, "ac");
    EXPECT_EQ(RowText(1), prompt);
    EXPECT_EQ(RowText(2), "ac");
}

// A screen filled to row 23 in one colour, a status on row 25, and the
// cursor on row 24 in another colour, where the prompt goes.
void FillScreen(TextScreen& s) {
    s.SetColours(14, 1);
    for (int i = 1; i <= 23; ++i) s.PrintText("line " + std::to_string(i), true);
    s.MoveCursor(25, 1);
    s.PrintText("status", false);
    s.MoveCursor(24, 1);
    // The answer's colours are set last so the attribute dump can tell the prompt and answer from
    // the filled rows.
    s.SetColours(15, 0);
}

// The screen as if the answer had just been typed after the prompt.
std::unique_ptr<TextScreen> AsTyped(const std::string& prompt, const std::string& answer) {
    auto s = std::make_unique<TextScreen>();
    FillScreen(*s);
    s->PrintText(prompt, false);
    for (char c : answer) s->PrintText(std::string(1, c), false);
    return s;
}

void ExpectScreen(const TextScreen& want) {
    EXPECT_EQ(Screen().DumpText(), want.DumpText());
    EXPECT_EQ(Screen().DumpAttributes(), want.DumpAttributes());
    EXPECT_EQ(Screen().Row(), want.Row());
    EXPECT_EQ(Screen().Column(), want.Column());
    // Wrap-pending state is compared because a full row still waiting to wrap looks the same in
    // the dumps as one that has moved on.
    EXPECT_EQ(Screen().WrapPending(), want.WrapPending());
}

TEST_F(LineInput, BackspaceUndoesTheScrollOfAWrappedAnswer) {
    const std::string x78(78, 'x');
    std::string wrapped;
    Keys(x78 + "yz");
    Probe([&] { wrapped = Screen().DumpText(); });
    Keys("\b\b\b");
    // The script ends here: the window closes and the screen stays as is.
    std::string target;
    EXPECT_TRUE(Ask("Q:", target, [] { FillScreen(Screen()); }));

    EXPECT_EQ(wrapped, AsTyped("Q:", x78 + "yz")->DumpText());
    EXPECT_EQ(wrapped.substr(0, 6), "line 2");  // it did scroll
    EXPECT_EQ(target, std::string(77, 'x'));
    ExpectScreen(*AsTyped("Q:", std::string(77, 'x')));
}

TEST_F(LineInput, RefusedKeyUndoesTheScrollItsEchoCaused) {
    // The prompt and answer fill row 24 exactly; the refused comma's echo
    // wraps and scrolls, and must leave the wrap pending as it was.
    const std::string x78(78, 'x');
    Keys(x78 + ",y");
    std::string target;
    EXPECT_TRUE(Ask("Q:", target, [] { FillScreen(Screen()); }));
    EXPECT_EQ(target, x78 + "y");
    ExpectScreen(*AsTyped("Q:", x78 + "y"));
}

// Keys handed straight to HandleKeyPress before the question are read first and end it with 7; the
// 5 typed through the host later stays queued for PollKey.
TEST_F(LineInput, PendingKeysAreReadFirstAndLaterOnesStay) {
    HandleKeyPress(HeadlessHost::Char('7'));
    HandleKeyPress(HeadlessHost::Char('\r'));
    host.Type("5").Idle(5);
    int16_t target = 0;
    EXPECT_FALSE(Ask("N:", target));
    EXPECT_EQ(target, 7);
    EXPECT_EQ(RowText(1), "N:7");
    EXPECT_EQ(PollKey(), "5");
}

// No Enter is typed, so the run ends as a stop: the 12 typed so far is stored, but the cursor
// stays after it at row 1, column 5, and is left hidden.
TEST_F(LineInput, StopEndsTheQuestionAndTheProgramWithoutEndingTheLine) {
    Keys("12");
    int16_t target = 0;
    EXPECT_TRUE(Ask("N:", target));
    EXPECT_EQ(target, 12);
    EXPECT_EQ(Screen().Row(), 1);
    EXPECT_EQ(Screen().Column(), 5);
    EXPECT_FALSE(Screen().CursorVisible());
}

// With error 53 pending, neither question prints its prompt, waits for a key or writes its target;
// clearing the error afterwards keeps it from reaching later tests.
TEST_F(LineInput, PendingErrorLeavesEverythingAlone) {
    RaiseError(53);
    Keys("x\r");
    std::string text = "old";
    int16_t number = 42;
    EXPECT_FALSE(Ask("T:", text));
    EXPECT_FALSE(Ask("N:", number));
    EXPECT_EQ(text, "old");
    EXPECT_EQ(number, 42);
    EXPECT_EQ(RowText(1), "");
    EXPECT_FALSE(host.ScriptDone());  // no key was waited for
    ClearPendingError();
}

class CursorVisibility : public LineInput, public ::testing::WithParamInterface<bool> {};

// Whatever the cursor's visibility before the question, it is shown while the editor waits and put
// back to that state afterwards.
TEST_P(CursorVisibility, ShownWhileWaitingThenPutBack) {
    const bool before = GetParam();
    bool during = false;
    Keys("a");
    Probe([&] { during = Screen().CursorVisible(); });
    Keys("\r");
    std::string target;
    Ask("T:", target, [&] { Screen().SetCursorVisible(before); });
    EXPECT_TRUE(during);
    EXPECT_EQ(Screen().CursorVisible(), before);
}

INSTANTIATE_TEST_SUITE_P(Former, CursorVisibility, ::testing::Bool());

}  // namespace
}  // namespace tc
