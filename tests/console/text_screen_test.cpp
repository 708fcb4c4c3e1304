/*
 * Checks the text console's 80-column screen through its free functions (PrintText, PrintLine,
 * MoveCursor, SetColours, ClearScreen) by reading cells, attributes and the cursor back from
 * Screen(). The cursor state includes a pending-wrap flag, and several tests pin when that flag is
 * set and cleared. Each test uses a fresh HeadlessHost, which also records tones and sleeps.
 */
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/headless_host.h"
#include "runtime/runtime.h"

namespace tc {
namespace {

std::string RowText(int row) {
    std::string s;
    // Rows and columns are 1-based, so this reads columns 1 to kColumns of the row as one string.
    for (int c = 1; c <= TextScreen::kColumns; ++c) s += static_cast<char>(Screen().CharAt(row, c));
    return s;
}

std::string Trimmed(int row) {
    std::string s = RowText(row);
    // On an all-blank row, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased and "" comes back.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The defaulted == lets EXPECT_EQ compare row, column and pending wrap in one step.
struct Cursor {
    int row, column;
    bool wrap;
    bool operator==(const Cursor&) const = default;
};

Cursor CursorNow() { return {Screen().Row(), Screen().Column(), Screen().WrapPending()}; }

// Googletest finds this through argument-dependent lookup and uses it to print a Cursor when an
// expectation fails.
void PrintTo(const Cursor& c, std::ostream* os) {
    *os << "(" << c.row << "," << c.column << (c.wrap ? ",wrap)" : ")");
}

class TextScreenTest : public ::testing::Test {
protected:
    HeadlessHost host;
};

// The 80th character only sets a pending wrap, so the line end moves to row 2 rather than row 3.
TEST_F(TextScreenTest, EightyCharactersWithLineEndFillOneRow) {
    PrintText(std::string(80, 'A'), true);
    EXPECT_EQ(Cursor({2, 1, false}), CursorNow());
    EXPECT_EQ(std::string(80, 'A'), RowText(1));
    EXPECT_EQ("", Trimmed(2));
}

TEST_F(TextScreenTest, TextEndingInColumn80LeavesAPendingWrap) {
    PrintText(std::string(80, 'A'), false);
    EXPECT_EQ(Cursor({1, 80, true}), CursorNow());
    PrintText("B", false);
    EXPECT_EQ('B', Screen().CharAt(2, 1));
    EXPECT_EQ(Cursor({2, 2, false}), CursorNow());
}

TEST_F(TextScreenTest, PendingWrapThenEmptyLineEndEndsTheLineOnce) {
    PrintLine(std::string(80, 'A'));
    EXPECT_EQ(Cursor({2, 1, false}), CursorNow());
}

// 170 characters split as 80 + 80 + 10 over rows 1 to 3, and the line end then moves the cursor to
// row 4.
TEST_F(TextScreenTest, LongTextWrapsOntoFollowingRows) {
    PrintLine(std::string(170, 'x'));
    EXPECT_EQ(std::string(80, 'x'), RowText(1));
    EXPECT_EQ(std::string(80, 'x'), RowText(2));
    EXPECT_EQ(std::string(10, 'x'), Trimmed(3));
    EXPECT_EQ(Cursor({4, 1, false}), CursorNow());
}

TEST_F(TextScreenTest, LineEndOnRow24Or25ScrollsRowsOneTo24AndKeepsRow25) {
    for (int startRow : {24, 25}) {
        ResetConsole();
        SetColours(7, 1);
        for (int r = 1; r <= 25; ++r) {
            MoveCursor(r, 1);
            PrintText("row" + std::to_string(r), false);
        }
        MoveCursor(startRow, 10);
        PrintText("", true);
        EXPECT_EQ("row2", Trimmed(1)) << startRow;
        EXPECT_EQ("row24", Trimmed(23)) << startRow;
        EXPECT_EQ("", Trimmed(24)) << startRow;
        // Background 1 goes in the high nibble and foreground 7 in the low nibble, giving 0x17.
        EXPECT_EQ(0x17, Screen().AttrAt(24, 1)) << "new row takes the current colours";
        EXPECT_EQ("row25", Trimmed(25)) << startRow;
        EXPECT_EQ(Cursor({24, 1, false}), CursorNow());
    }
}

TEST_F(TextScreenTest, ClearScreenUsesCurrentColoursAndHomesTheCursor) {
    PrintText("junk", false);
    SetColours(7, 1);
    ClearScreen();
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(TextScreen::MakeCell(' ', 0x17), Screen().Cell(r, c));
    EXPECT_EQ(Cursor({1, 1, false}), CursorNow());
}

// Foreground 20 is 16 + 4, giving the blink bit 0x80 plus 4. Background 9 mod 8 is 1, giving 0x10.
// The result is 0x94.
TEST_F(TextScreenTest, AttributeCarriesBlinkAndBackgroundModulo8) {
    SetColours(20, 9);
    PrintText("Z", false);
    EXPECT_EQ(0x80 | 0x10 | 4, Screen().AttrAt(1, 1));
}

struct RangeCase {
    int a, b;
    bool moveOk, coloursOk;
};

// By these cases, MoveCursor accepts row 32 but rejects row 0, row -1, row 51 and column 81.
// SetColours accepts foreground 31 and background 15 but rejects 32 and 16.
TEST_F(TextScreenTest, ArgumentsOutsideTheirRangesRaiseError5AndChangeNothing) {
    const RangeCase cases[] = {
        {0, 5, false, true},  {3, 81, false, false}, {25, 1, true, true},
        {-1, 1, false, false}, {32, 1, true, false}, {31, 15, true, true},
        {7, 16, true, false},  {51, 1, false, false},
    };
    for (const RangeCase& c : cases) {
        // Clears the pending error from the previous case; otherwise every later call would be
        // ignored and report that error.
        ResetRuntime();
        MoveCursor(2, 2);
        MoveCursor(c.a, c.b);
        EXPECT_EQ(c.moveOk ? 0 : 5, PendingError()) << "MoveCursor " << c.a << "," << c.b;
        if (!c.moveOk) {
            EXPECT_EQ(Cursor({2, 2, false}), CursorNow());
        }
        ResetRuntime();
        SetColours(7, 0);
        SetColours(c.a, c.b);
        EXPECT_EQ(c.coloursOk ? 0 : 5, PendingError()) << "SetColours " << c.a << "," << c.b;
        if (!c.coloursOk) {
            EXPECT_EQ(7, Screen().Foreground());
        }
    }
}

// With error 9 pending, printing, clearing and moving all do nothing, and the error code is not
// replaced.
TEST_F(TextScreenTest, OperationsDoNothingWhileAnErrorIsPending) {
    RaiseError(9);
    PrintText("abc", true);
    ClearScreen();
    MoveCursor(5, 5);
    EXPECT_EQ(Cursor({1, 1, false}), CursorNow());
    EXPECT_EQ(' ', Screen().CharAt(1, 1));
    EXPECT_EQ(9, PendingError());
}

// From column 75, ten characters would end at column 84, so the text starts on the next row. Six
// characters end exactly at column 80 and stay on row 6.
TEST_F(TextScreenTest, PrintLineStartsATextThatDoesNotFitOnTheNextRow) {
    MoveCursor(3, 75);
    PrintLine("0123456789");
    EXPECT_EQ("0123456789", Trimmed(4));
    MoveCursor(6, 75);
    PrintLine("012345");  // fits exactly up to column 80
    EXPECT_EQ('5', Screen().CharAt(6, 80));
    EXPECT_EQ(Cursor({7, 1, false}), CursorNow());
}

// Control codes: cursor after printing the text from a start position.
struct ControlCase {
    const char* name;
    int row, column;
    std::string text;
    Cursor after;
};

// Tab stops fall at columns 1, 9, 17 and so on. Codes 28 to 31 stop at the screen edges instead of
// scrolling, with row 24 as the lowest row that down and right-wrap reach. Row 25 stays fixed.
TEST_F(TextScreenTest, ControlCodesMoveTheCursorAsThePcConsoleDoes) {
    const ControlCase cases[] = {
        {"tab from 1", 1, 1, "\t", {1, 9, false}},
        {"tab from 8 writes one space", 1, 8, "\t", {1, 9, false}},
        {"tab from 9", 1, 9, "\t", {1, 17, false}},
        {"tab at 80 wraps pending", 1, 80, "\t", {1, 80, true}},
        {"tab at 75 then more", 1, 75, "\tx", {2, 2, false}},
        {"LF", 3, 7, "\n", {4, 1, false}},
        {"CR", 3, 7, "\r", {4, 1, false}},
        {"11 to region top", 9, 7, "\x0b", {1, 1, false}},
        {"28 right", 2, 5, "\x1c", {2, 6, false}},
        {"28 at 80 to next row", 2, 80, "\x1c", {3, 1, false}},
        {"28 at 80 on row 24 stays", 24, 80, "\x1c", {24, 80, false}},
        {"28 at 80 on row 25 stays", 25, 80, "\x1c", {25, 80, false}},
        {"29 left", 2, 5, "\x1d", {2, 4, false}},
        {"29 at 1 to previous row", 3, 1, "\x1d", {2, 80, false}},
        {"29 at 1 on row 1", 1, 1, "\x1d", {1, 1, false}},
        {"29 at 1 on row 25", 25, 1, "\x1d", {25, 1, false}},
        {"30 up", 5, 5, "\x1e", {4, 5, false}},
        {"30 on row 1", 1, 5, "\x1e", {1, 5, false}},
        {"30 on row 25", 25, 5, "\x1e", {25, 5, false}},
        {"31 down", 5, 5, "\x1f", {6, 5, false}},
        {"31 on row 24", 24, 5, "\x1f", {24, 5, false}},
        {"31 on row 25", 25, 5, "\x1f", {25, 5, false}},
    };
    for (const ControlCase& c : cases) {
        ResetConsole();
        MoveCursor(c.row, c.column);
        PrintText(c.text, false);
        EXPECT_EQ(c.after, CursorNow()) << c.name;
    }
}

TEST_F(TextScreenTest, TabWritesSpacesInTheCurrentColours) {
    PrintText("ab", false);
    SetColours(14, 4);
    PrintText("\t", false);
    // After "ab", the tab fills columns 3 to 8 with spaces in colours 14 on 4 (0x4E). Column 9
    // keeps its blank cell with attribute 7.
    for (int c = 3; c <= 8; ++c) EXPECT_EQ(TextScreen::MakeCell(' ', 0x4E), Screen().Cell(1, c));
    EXPECT_EQ(TextScreen::MakeCell(' ', 7), Screen().Cell(1, 9));
}

TEST_F(TextScreenTest, FormFeedClearsTheScreen) {
    PrintLine("hello");
    // The form feed clears the screen and homes the cursor, so X lands at row 1, column 1.
    PrintText("\x0cX", false);
    EXPECT_EQ("X", Trimmed(1));
    EXPECT_EQ("", Trimmed(2));
}

TEST_F(TextScreenTest, BellSoundsAToneAndHoldsWithoutMovingTheCursor) {
    PrintText("a\x07", false);
    EXPECT_EQ(1, host.Tones());
    EXPECT_EQ(250, host.SleptMs());
    EXPECT_EQ(Cursor({1, 2, false}), CursorNow());
}

TEST_F(TextScreenTest, OtherControlCodesAreWrittenAsGlyphs) {
    // The explicit length of 4 keeps the embedded zero byte, which a plain C string would end on.
    PrintText(std::string("\x01\x1b\x00\xdb", 4), false);
    EXPECT_EQ(1, Screen().CharAt(1, 1));
    EXPECT_EQ(27, Screen().CharAt(1, 2));
    EXPECT_EQ(0, Screen().CharAt(1, 3));
    EXPECT_EQ(219, Screen().CharAt(1, 4));
}

}  // namespace
}  // namespace tc
