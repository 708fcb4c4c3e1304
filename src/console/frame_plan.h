#pragma once
// Which cells a redraw of the window must paint, and how. The window keeps
// a frame counter for the blink (8 frames shown, 8 hidden) and the cursor
// (4 frames drawn, 4 left out) and remembers how every cell looked when it
// was last painted; a frame paints only the cells whose look has changed.
// No window toolkit here: the window paints what the plan lists.
#include <array>
#include <cstdint>
#include <vector>

#include "console/dialog_box.h"
#include "console/text_screen.h"

namespace tc {

struct CellDraw {
    int row;             // 1-based
    int column;          // 1-based
    uint16_t cell;       // character in the low byte, attribute in the high
    bool blinkHidden;    // a blinking cell in its hidden phase: background only
    bool cursor;         // the cursor's pixel row goes across the cell
};

class FramePlan {
public:
    static constexpr int kCells = TextScreen::kColumns * TextScreen::kRows;

    FramePlan() { Invalidate(); }
    // Every cell is painted at the next frame (a new surface, a mode switch).
    void Invalidate() { drawn_.fill(-1); }
    // Moves on one frame and lists the cells to paint, in screen order. The
    // box, when one is up, covers the screen and hides the cursor.
    const std::vector<CellDraw>& Next(const TextScreen& screen, const DialogBox* box);

private:
    uint32_t frame_ = 0;
    std::array<int32_t, kCells> drawn_;
    std::vector<CellDraw> draws_;
    DialogBox::Overlay overlay_;
};

}  // namespace tc
