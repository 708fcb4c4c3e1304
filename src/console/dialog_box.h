#pragma once
// A message box drawn as text cells over the screen: a double frame with
// the caption in its top edge, lines of text and a row of buttons. The
// screen memory underneath is never touched; the box only says which
// cells it covers and what they show.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/key_translate.h"
#include "console/text_screen.h"

namespace tc {

class DialogBox {
public:
    static constexpr int kNone = -1;
    // Cell value per screen cell; kUncovered where the box leaves the screen visible.
    static constexpr int32_t kUncovered = -1;
    using Overlay = std::array<int32_t, TextScreen::kColumns * TextScreen::kRows>;

    DialogBox(std::string caption, std::vector<std::string> lines,
              std::vector<std::string> buttons);

    // Each gives the index of the pressed button, or kNone.
    int HandleKey(const KeyPress& key);
    int HandleClick(int pixelX, int pixelY) const;

    int Focus() const { return focus_; }
    void Render(Overlay& overlay) const;

    // Geometry in 1-based cells, for tests and clicks.
    int Top() const { return top_; }
    int Left() const { return left_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int ButtonRow() const { return top_ + height_ - 3; }
    int ButtonColumn(int index) const;  // first cell of the button
    int ButtonWidth(int index) const;

    static constexpr uint8_t kBoxAttribute = 0x70;    // black on light grey
    static constexpr uint8_t kFrameAttribute = 0x7F;  // white on light grey
    static constexpr uint8_t kFocusAttribute = 0x1F;  // white on blue

private:
    std::string caption_;
    std::vector<std::string> lines_;
    std::vector<std::string> buttons_;
    int focus_ = 0;
    int top_ = 0, left_ = 0, width_ = 0, height_ = 0;
};

// The two boxes of this program.
DialogBox MakeErrorDialog(int error, int line);
DialogBox MakeCriticalBox(int number);

}  // namespace tc
