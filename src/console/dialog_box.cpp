/*
 * Lays out and draws a centred text-mode message box, and maps keys and clicks to its buttons. The
 * constructor fixes the geometry once from the caption, lines and labels. ButtonColumn and
 * ButtonWidth derive each button's place from that geometry, so Render, HandleClick and the focus
 * highlight agree. Render writes into an overlay array instead of the screen and leaves kUncovered
 * elsewhere. The focus moves with Left, Right and Tab, and Enter, keypad Enter or Space return it.
 */
#include "console/dialog_box.h"

#include <algorithm>

#include "console/font.h"
#include "runtime/runtime.h"

namespace tc {

namespace {
// These are code page 437 characters for the double frame.
constexpr uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;
constexpr uint8_t kHorizontal = 205, kVertical = 186;
constexpr int kButtonGap = 3;
}  // namespace

DialogBox::DialogBox(std::string caption, std::vector<std::string> lines,
                     std::vector<std::string> buttons)
    : caption_(std::move(caption)), lines_(std::move(lines)), buttons_(std::move(buttons)) {
    // Example for the error box: a caption of 18 chars gives 22, and Yes plus No give 8 + 3 + 8 +
    // 4 = 23. Unless a line is longer, the floor of 30 wins and width_ is 32.
    int inner = static_cast<int>(caption_.size()) + 4;
    for (const auto& l : lines_) inner = std::max(inner, static_cast<int>(l.size()) + 4);
    int buttonsWidth = 0;
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttonsWidth += ButtonWidth(static_cast<int>(i)) + (i ? kButtonGap : 0);
    inner = std::max({inner, buttonsWidth + 4, 30});
    // The cap keeps the box, frame included, within the screen width.
    inner = std::min(inner, TextScreen::kColumns - 2);
    width_ = inner + 2;
    // Frame, blank, lines, blank, buttons, blank, frame.
    height_ = static_cast<int>(lines_.size()) + 6;
    // The +1 turns the 0-based offset into a 1-based column. An odd leftover puts the spare cell
    // on the right.
    left_ = (TextScreen::kColumns - width_) / 2 + 1;
    top_ = (TextScreen::kRows - height_) / 2 + 1;
}

int DialogBox::ButtonWidth(int index) const {
    // Labels shorter than 4 are padded to 4, and 4 more cells hold a bracket and a space on each
    // side. "OK" gets 8 and "Cancel" gets 10.
    return std::max<int>(static_cast<int>(buttons_[index].size()), 4) + 4;
}

int DialogBox::ButtonColumn(int index) const {
    int total = 0;
    for (size_t i = 0; i < buttons_.size(); ++i)
        total += ButtonWidth(static_cast<int>(i)) + (i ? kButtonGap : 0);
    // The whole row, gaps included, is centred in the box width, and each later button then steps
    // past its predecessors.
    int column = left_ + (width_ - total) / 2;
    for (int i = 0; i < index; ++i) column += ButtonWidth(i) + kButtonGap;
    return column;
}

int DialogBox::HandleKey(const KeyPress& key) {
    const int count = static_cast<int>(buttons_.size());
    // The display switch is no Enter, and has no business with a box.
    if (IsFullScreenToggle(key)) return kNone;
    switch (key.sym) {
        case kKeyLeft:
            // Adding count before subtracting keeps the index non-negative, so Left from button 0
            // wraps to the last button.
            focus_ = (focus_ + count - 1) % count;
            return kNone;
        case kKeyRight:
        case kKeyTab:
            focus_ = (focus_ + 1) % count;
            return kNone;
        case kKeyReturn:
        case kKeyPadEnter:
        case kKeySpace:
            return focus_;
        default:
            break;
    }
    // A button is also pressed by its first letter.
    const int letter = (key.sym >= 'a' && key.sym <= 'z') ? key.sym - 'a' + 'A' : 0;
    if (letter)
        for (int i = 0; i < count; ++i)
            if (!buttons_[i].empty() && buttons_[i][0] == letter) return i;
    return kNone;
}

int DialogBox::HandleClick(int pixelX, int pixelY) const {
    // Pixels map to 1-based cells by integer division by the glyph size, and only the button row
    // can hit.
    const int column = pixelX / kCellWidth + 1;
    const int row = pixelY / kCellHeight + 1;
    if (row != ButtonRow()) return kNone;
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
        if (column >= ButtonColumn(i) && column < ButtonColumn(i) + ButtonWidth(i)) return i;
    return kNone;
}

void DialogBox::Render(Overlay& overlay) const {
    // Clearing first lets every cell outside the box show the screen beneath.
    overlay.fill(kUncovered);
    auto put = [&](int row, int column, uint8_t ch, uint8_t attr) {
        if (row < 1 || row > TextScreen::kRows || column < 1 || column > TextScreen::kColumns)
            return;
        // Cells outside the screen are skipped, and the rest index the overlay row by row from 0.
        overlay[(row - 1) * TextScreen::kColumns + (column - 1)] = TextScreen::MakeCell(ch, attr);
    };
    auto text = [&](int row, int column, const std::string& s, uint8_t attr) {
        for (size_t i = 0; i < s.size(); ++i)
            put(row, column + static_cast<int>(i), static_cast<uint8_t>(s[i]), attr);
    };
    const int bottom = top_ + height_ - 1;
    const int right = left_ + width_ - 1;
    // The area is filled first. The edges skip the corners, which are written separately
    // afterwards.
    for (int r = top_; r <= bottom; ++r)
        for (int c = left_; c <= right; ++c) put(r, c, ' ', kBoxAttribute);
    for (int c = left_ + 1; c < right; ++c) {
        put(top_, c, kHorizontal, kFrameAttribute);
        put(bottom, c, kHorizontal, kFrameAttribute);
    }
    for (int r = top_ + 1; r < bottom; ++r) {
        put(r, left_, kVertical, kFrameAttribute);
        put(r, right, kVertical, kFrameAttribute);
    }
    put(top_, left_, kTopLeft, kFrameAttribute);
    put(top_, right, kTopRight, kFrameAttribute);
    put(bottom, left_, kBottomLeft, kFrameAttribute);
    put(bottom, right, kBottomRight, kFrameAttribute);
    const std::string caption = " " + caption_ + " ";
    // The caption is drawn after the top edge, so it replaces frame characters there.
    text(top_, left_ + (width_ - static_cast<int>(caption.size())) / 2, caption, kFrameAttribute);
    for (size_t i = 0; i < lines_.size(); ++i)
        text(top_ + 2 + static_cast<int>(i), left_ + 2, lines_[i], kBoxAttribute);
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
        const int w = ButtonWidth(i);
        std::string label(static_cast<size_t>(w), ' ');
        label.front() = '[';
        label.back() = ']';
        const std::string& name = buttons_[i];
        // The name is centred within the padding. For example, "No" in width 8 starts at (8 - 2) /
        // 2 = 3, giving "[  No  ]".
        label.replace(static_cast<size_t>((w - static_cast<int>(name.size())) / 2), name.size(), name);
        text(ButtonRow(), ButtonColumn(i), label, i == focus_ ? kFocusAttribute : kBoxAttribute);
    }
}

DialogBox MakeErrorDialog(int error, int line) {
    // The Yes button is index 0, so a key or click result of 0 means continue.
    return DialogBox("Unhandled Error #" + std::to_string(error),
                     {"Line:" + std::to_string(line), ErrorWords(error), "Continue?"},
                     {"Yes", "No"});
}

DialogBox MakeCriticalBox(int number) {
    return DialogBox(CriticalCaption(number), {CriticalText(number)}, {"OK"});
}

}  // namespace tc
