/*
 * Lists, once per frame, the cells whose appearance changed since they were last painted. Each
 * cell's character, attribute, blink phase and cursor are packed into one number and compared with
 * the number stored at the last paint.
 */
#include "console/frame_plan.h"

namespace tc {

const std::vector<CellDraw>& FramePlan::Next(const TextScreen& screen, const DialogBox* box) {
    ++frame_;
    if (box) box->Render(overlay_);
    // Blink flips every 8 frames and the cursor every 4, both counted from frame_.
    const bool blinkOn = (frame_ / 8) % 2 == 0;
    const bool cursorOn = screen.CursorVisible() && !box && (frame_ / 4) % 2 == 0;
    const int cursorIndex = (screen.Row() - 1) * TextScreen::kColumns + (screen.Column() - 1);
    draws_.clear();
    for (int i = 0; i < kCells; ++i) {
        const int row = i / TextScreen::kColumns + 1;
        const int column = i % TextScreen::kColumns + 1;
        const int32_t covered = box ? overlay_[static_cast<size_t>(i)] : DialogBox::kUncovered;
        const uint16_t cell =
            covered != DialogBox::kUncovered ? static_cast<uint16_t>(covered) : screen.Cell(row, column);
        // Bit 15 is the attribute's top bit, read here as blink.
        const bool blinkHidden = (cell & 0x8000) && !blinkOn;
        const bool cursor = cursorOn && i == cursorIndex;
        // What this cell looks like this frame, as one comparable number.
        const int32_t look = cell | (blinkHidden ? 1 << 16 : 0) | (cursor ? 1 << 17 : 0);
        if (drawn_[static_cast<size_t>(i)] == look) continue;
        drawn_[static_cast<size_t>(i)] = look;
        draws_.push_back(CellDraw{row, column, cell, blinkHidden, cursor});
    }
    return draws_;
}

}  // namespace tc
