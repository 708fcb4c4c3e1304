// What each redraw of the window paints: the changed cells, the blink and
// cursor phases, and a box over the screen.
#include "console/frame_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tc::test {
namespace {

using Cell = std::pair<int, int>;

std::vector<Cell> Cells(const std::vector<CellDraw>& draws) {
    std::vector<Cell> cells;
    for (const CellDraw& d : draws) cells.emplace_back(d.row, d.column);
    return cells;
}

// The draws of one cell over frames 1..count, as "frame:h" (hidden blink),
// "frame:c" (cursor) or "frame:-".
std::vector<std::string> History(FramePlan& plan, const TextScreen& screen, int row, int column,
                                 int count, const DialogBox* box = nullptr) {
    std::vector<std::string> seen;
    for (int frame = 1; frame <= count; ++frame)
        for (const CellDraw& d : plan.Next(screen, box))
            if (d.row == row && d.column == column)
                seen.push_back(std::to_string(frame) + ":" + (d.blinkHidden ? "h" : d.cursor ? "c" : "-"));
    return seen;
}

TEST(FramePlan, PaintsEverythingFirstThenOnlyWhatChanged) {
    TextScreen screen;
    FramePlan plan;
    EXPECT_EQ(plan.Next(screen, nullptr).size(), 2000u);
    EXPECT_TRUE(plan.Next(screen, nullptr).empty());

    screen.MoveCursor(12, 40);
    screen.PrintText("AB", false);
    const auto& draws = plan.Next(screen, nullptr);
    EXPECT_EQ(Cells(draws), (std::vector<Cell>{{12, 40}, {12, 41}}));
    EXPECT_EQ(draws[0].cell, TextScreen::MakeCell('A', 7));

    // The same character in another colour is a change too.
    screen.SetColours(14, 1);
    screen.MoveCursor(12, 40);
    screen.PrintText("A", false);
    EXPECT_EQ(Cells(plan.Next(screen, nullptr)), (std::vector<Cell>{{12, 40}}));

    plan.Invalidate();
    EXPECT_EQ(plan.Next(screen, nullptr).size(), 2000u);
}

TEST(FramePlan, BlinkingCellHidesEveryEightFrames) {
    TextScreen screen;
    screen.SetColours(16 + 4, 0);  // red with the blink bit
    screen.PrintText("X", false);
    FramePlan plan;
    EXPECT_EQ(History(plan, screen, 1, 1, 33),
              (std::vector<std::string>{"1:-", "8:h", "16:-", "24:h", "32:-"}));
    // A cell without the blink bit never comes back by itself.
    FramePlan again;
    EXPECT_EQ(History(again, screen, 1, 2, 33), (std::vector<std::string>{"1:-"}));
}

TEST(FramePlan, VisibleCursorIsDrawnFourFramesAndLeftOutFour) {
    TextScreen screen;
    screen.MoveCursor(5, 10);
    FramePlan plan;
    EXPECT_EQ(History(plan, screen, 5, 10, 12), (std::vector<std::string>{"1:-"}));  // hidden

    screen.SetCursorVisible(true);
    FramePlan blinking;
    EXPECT_EQ(History(blinking, screen, 5, 10, 17),
              (std::vector<std::string>{"1:c", "4:-", "8:c", "12:-", "16:c"}));

    // Moving the cursor repaints the cell it left and the one it reached.
    screen.MoveCursor(5, 11);
    EXPECT_EQ(Cells(blinking.Next(screen, nullptr)), (std::vector<Cell>{{5, 10}, {5, 11}}));
}

TEST(FramePlan, BoxCoversTheScreenAndHidesTheCursorUntilItGoes) {
    TextScreen screen;
    screen.PrintText("under the box", false);
    screen.SetCursorVisible(true);  // at row 1, column 14, clear of the box
    FramePlan plan;
    plan.Next(screen, nullptr);

    DialogBox box("Caption", {"Line one"}, {"Yes", "No"});
    DialogBox::Overlay overlay;
    box.Render(overlay);
    std::vector<Cell> boxCells;
    for (int i = 0; i < 2000; ++i)
        if (overlay[static_cast<size_t>(i)] != DialogBox::kUncovered) boxCells.emplace_back(i / 80 + 1, i % 80 + 1);
    ASSERT_FALSE(boxCells.empty());
    const Cell cursorCell{1, 14};

    // Up: the box's cells in its own look, and the cursor cell without the cursor.
    std::vector<Cell> expected = {cursorCell};
    expected.insert(expected.end(), boxCells.begin(), boxCells.end());
    const auto& up = plan.Next(screen, &box);
    EXPECT_EQ(Cells(up), expected);
    for (const CellDraw& d : up) {
        EXPECT_FALSE(d.cursor);
        if (Cell{d.row, d.column} != cursorCell) {
            EXPECT_EQ(d.cell, overlay[static_cast<size_t>((d.row - 1) * 80 + d.column - 1)]);
        }
    }
    // No cursor in any phase while the box is up.
    for (int frame = 0; frame < 16; ++frame)
        for (const CellDraw& d : plan.Next(screen, &box)) EXPECT_NE(Cell(d.row, d.column), cursorCell);

    // Gone: the box's cells show the screen again.
    std::vector<Cell> back;
    for (const CellDraw& d : plan.Next(screen, nullptr)) {
        if (Cell{d.row, d.column} == cursorCell) continue;  // its blink goes on
        EXPECT_EQ(d.cell, screen.Cell(d.row, d.column));
        back.emplace_back(d.row, d.column);
    }
    EXPECT_EQ(back, boxCells);
}

}  // namespace
}  // namespace tc::test
