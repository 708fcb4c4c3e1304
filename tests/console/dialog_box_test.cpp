/*
 * Tests the error and critical dialogs from MakeErrorDialog and MakeCriticalBox. It checks the
 * caption, text and frame drawn into an 80-by-25 Overlay, which button is highlighted, and how
 * keys and clicks map to a button index (0 for Yes or OK, 1 for No) or to kNone. Each Overlay cell
 * holds a character in its low byte and an attribute above bit 8.
 */
#include <gtest/gtest.h>

#include "console/dialog_box.h"
#include "console/font.h"

namespace tc {
namespace {

// Rows and columns are 1-based; cells the box leaves uncovered show as '~', so row strings can be
// searched for text.
std::string OverlayRow(const DialogBox::Overlay& o, int row) {
    std::string s;
    for (int c = 1; c <= TextScreen::kColumns; ++c) {
        const int32_t v = o[(row - 1) * TextScreen::kColumns + (c - 1)];
        s += v == DialogBox::kUncovered ? '~' : static_cast<char>(v & 0xFF);
    }
    return s;
}

std::string OverlayText(const DialogBox::Overlay& o) {
    std::string all;
    for (int r = 1; r <= TextScreen::kRows; ++r) all += OverlayRow(o, r) + "\n";
    return all;
}

TEST(ErrorDialog, ShowsCaptionLineWordsAndQuestion) {
    const DialogBox box = MakeErrorDialog(53, 67);
    DialogBox::Overlay o;
    box.Render(o);
    const std::string all = OverlayText(o);
    EXPECT_NE(std::string::npos, OverlayRow(o, box.Top()).find(" Unhandled Error #53 "));
    EXPECT_NE(std::string::npos, OverlayRow(o, box.Top() + 2).find("Line:67"));
    EXPECT_NE(std::string::npos, OverlayRow(o, box.Top() + 3).find("File not found"));
    EXPECT_NE(std::string::npos, OverlayRow(o, box.Top() + 4).find("Continue?"));
    EXPECT_NE(std::string::npos, OverlayRow(o, box.ButtonRow()).find("[ Yes  ]"));
    EXPECT_NE(std::string::npos, OverlayRow(o, box.ButtonRow()).find("[  No  ]"));
    // Framed with box-drawing characters, and the rest of the screen uncovered.
    EXPECT_EQ(static_cast<char>(201), OverlayRow(o, box.Top())[box.Left() - 1]);
    EXPECT_EQ(static_cast<char>(188), OverlayRow(o, box.Top() + box.Height() - 1)[box.Left() + box.Width() - 2]);
    EXPECT_EQ(std::string(80, '~'), OverlayRow(o, 1));
    EXPECT_EQ(std::string(80, '~'), OverlayRow(o, 25));
}

TEST(ErrorDialog, YesHasTheFocusFirstAndIsDrawnHighlighted) {
    const DialogBox box = MakeErrorDialog(9, 223);
    DialogBox::Overlay o;
    box.Render(o);
    // Turns a 1-based row and column into an index of the 80-column overlay.
    const int yes = (box.ButtonRow() - 1) * 80 + box.ButtonColumn(0) - 1;
    const int no = (box.ButtonRow() - 1) * 80 + box.ButtonColumn(1) - 1;
    EXPECT_EQ(DialogBox::kFocusAttribute, o[yes] >> 8);
    EXPECT_EQ(DialogBox::kBoxAttribute, o[no] >> 8);
}

struct KeyCase {
    const char* name;
    std::vector<int> syms;
    int result;
    int mod = 0;
};

TEST(ErrorDialog, KeyboardChoosesAButton) {
    const KeyCase cases[] = {
        {"Enter presses Yes", {kKeyReturn}, 0},
        {"Space presses Yes", {kKeySpace}, 0},
        {"Y", {'y'}, 0},
        {"N", {'n'}, 1},
        {"Right then Enter", {kKeyRight, kKeyReturn}, 1},
        {"Tab then Space", {kKeyTab, kKeySpace}, 1},
        {"Tab twice wraps to Yes", {kKeyTab, kKeyTab, kKeyReturn}, 0},
        {"Left from Yes goes to No", {kKeyLeft, kKeyReturn}, 1},
        {"Esc does nothing", {kKeyEscape}, DialogBox::kNone},
        {"other letters do nothing", {'x', 'q'}, DialogBox::kNone},
        // The display switch: with No focused it would end the run.
        {"Alt+Enter presses nothing", {kKeyRight, kKeyReturn}, DialogBox::kNone, kModLeftAlt},
        {"Alt+keypad Enter presses nothing", {kKeyPadEnter}, DialogBox::kNone, kModRightAlt},
    };
    for (const KeyCase& c : cases) {
        DialogBox box = MakeErrorDialog(6, 124);
        int result = DialogBox::kNone;
        for (int sym : c.syms) {
            result = box.HandleKey(KeyPress{sym, c.mod, 0});
            // Keys stop at the first one that presses a button, so later keys in a case never
            // matter.
            if (result != DialogBox::kNone) break;
        }
        EXPECT_EQ(c.result, result) << c.name;
    }
}

TEST(ErrorDialog, ClicksOnTheButtonsPressThem) {
    const DialogBox box = MakeErrorDialog(6, 124);
    // y is 5 pixels into the button row, and each x below is 3 pixels into a column.
    const int y = (box.ButtonRow() - 1) * kCellHeight + 5;
    EXPECT_EQ(0, box.HandleClick((box.ButtonColumn(0) - 1) * kCellWidth + 3, y));
    EXPECT_EQ(1, box.HandleClick((box.ButtonColumn(1) - 1) * kCellWidth + 3, y));
    // Two columns left of No's first cell falls outside both buttons.
    EXPECT_EQ(DialogBox::kNone, box.HandleClick((box.ButtonColumn(1) - 3) * kCellWidth, y));
    EXPECT_EQ(DialogBox::kNone, box.HandleClick((box.ButtonColumn(0) - 1) * kCellWidth + 3, y - 16));
}

TEST(CriticalBox, HasOneOkButton) {
    DialogBox box = MakeCriticalBox(517);
    DialogBox::Overlay o;
    box.Render(o);
    // The caption shows 17 for the number 517, not 517 itself.
    EXPECT_NE(std::string::npos, OverlayRow(o, box.Top()).find(" Critical Error #17 "));
    EXPECT_NE(std::string::npos, OverlayText(o).find("Out of memory"));
    EXPECT_NE(std::string::npos, OverlayRow(o, box.ButtonRow()).find("[  OK  ]"));
    // Enter presses the only button, index 0.
    EXPECT_EQ(0, box.HandleKey(KeyPress{kKeyReturn, 0, 13}));
}

}  // namespace
}  // namespace tc
