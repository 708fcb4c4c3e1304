/*
 * Holds the 80 x 25 screen as packed 16-bit cells in row-major order, together with the cursor,
 * the pending-wrap flag and the colours, and applies the PC console's printing rules. PrintText
 * walks the text character by character: control codes move the cursor, tabs expand to spaces, and
 * every other byte goes through Put. Rows 1 to 24 form the scrolling region; row 25 lies outside
 * it and is never scrolled. A character written into column 80 as the last of a text leaves a
 * pending wrap, which the next non-empty print turns into a line end. Snapshot and Restore copy
 * all the cells out and back in.
 */
#include "console/text_screen.h"

namespace tc {

namespace {
// Each access is atomic on its own, but no ordering is kept between different cells or between the
// cells and the cursor.
constexpr auto kRelaxed = std::memory_order_relaxed;
}

TextScreen::TextScreen() { Reset(); }

void TextScreen::Reset() {
    // Attribute 7 is foreground 7 on background 0, which is what CurrentAttribute gives for the
    // colours set just below.
    for (auto& c : cells_) c.store(MakeCell(' ', kStartAttribute), kRelaxed);
    foreground_ = 7;
    background_ = 0;
    SetCursorState(1, 1, false);
    cursorVisible_.store(false, kRelaxed);
}

uint16_t TextScreen::Cell(int row, int column) const {
    // Rows and columns are 1-based and unchecked, so callers must keep row in 1..25 and column in
    // 1..80. Row 2, column 1 is index 80.
    return cells_[(row - 1) * kColumns + (column - 1)].load(kRelaxed);
}

void TextScreen::Store(int row, int column, uint16_t cell) {
    cells_[(row - 1) * kColumns + (column - 1)].store(cell, kRelaxed);
}

TextScreen::Cells TextScreen::Snapshot() const {
    Cells out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = cells_[i].load(kRelaxed);
    return out;
}

void TextScreen::Restore(const Cells& cells) {
    for (size_t i = 0; i < cells.size(); ++i) cells_[i].store(cells[i], kRelaxed);
}

void TextScreen::SetCursorState(int row, int column, bool wrapPending) {
    row_.store(row, kRelaxed);
    column_.store(column, kRelaxed);
    wrap_.store(wrapPending, kRelaxed);
}

uint8_t TextScreen::CurrentAttribute() const {
    // Foreground 16..31 sets the top bit on top of foreground % 16. For example, foreground 20 on
    // background 1 gives 4 + 128 + 16 = 148.
    return static_cast<uint8_t>((foreground_ % 16) + (foreground_ >= 16 ? 128 : 0) +
                                16 * background_);
}

void TextScreen::ScrollRegion() {
    // Rows 2..24 move up by one and row 25 is left alone; the freed bottom row is blanked in the
    // current colours.
    for (int r = kScrollTop; r < kScrollBottom; ++r)
        for (int c = 1; c <= kColumns; ++c) Store(r, c, Cell(r + 1, c));
    const uint16_t blank = MakeCell(' ', CurrentAttribute());
    for (int c = 1; c <= kColumns; ++c) Store(kScrollBottom, c, blank);
}

void TextScreen::EndLine() {
    // A line end on row 24 or 25 scrolls the region and leaves the cursor on row 24. From row 25,
    // 26 exceeds 24, so the cursor moves up to row 24.
    int row = Row() + 1;
    if (row > kScrollBottom) {
        ScrollRegion();
        row = kScrollBottom;
    }
    SetCursorState(row, 1, false);
}

// Writes one character cell; passing column 80 either ends the line or,
// for the text's last character without a line end, leaves a pending wrap.
void TextScreen::Put(uint8_t ch, bool last, bool endLine, bool& endedByWrap) {
    const int row = Row();
    const int column = Column();
    Store(row, column, MakeCell(ch, CurrentAttribute()));
    endedByWrap = false;
    if (column < kColumns) {
        column_.store(column + 1, kRelaxed);
    } else if (endLine || !last) {
        EndLine();
        endedByWrap = true;
    } else {
        wrap_.store(true, kRelaxed);
    }
}

void TextScreen::PrintText(const std::string& text, bool endLine) {
    // A pending wrap is cleared even by empty text. Only non-empty text moves to the next line
    // first, so printing empty text with a line end gives exactly one new line.
    if (WrapPending()) {
        wrap_.store(false, kRelaxed);
        if (!text.empty()) EndLine();
    }
    bool endedByWrap = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto ch = static_cast<uint8_t>(text[i]);
        const bool last = i + 1 == text.size();
        // Reset for each character so that only the final character's wrap decides the closing
        // line end.
        endedByWrap = false;
        const int row = Row();
        const int column = Column();
        // Up and left moves are ignored on row 25, since that row lies outside the region.
        const bool inRegion = row >= kScrollTop && row <= kScrollBottom;
        switch (ch) {
            case 7:
                if (onBell) onBell();
                break;
            case 9: {
                // Spaces up to the next multiple of 8, each as an ordinary character.
                for (;;) {
                    const int written = Column();
                    // Spaces are written up to and including the next multiple of 8, or column 80.
                    // From column 5 this writes 5, 6, 7 and 8 and leaves the cursor at 9; from
                    // column 8 it writes a single space.
                    const bool finalSpace = written % 8 == 0 || written == kColumns;
                    Put(' ', last && finalSpace, endLine, endedByWrap);
                    if (finalSpace) break;
                }
                break;
            }
            case 10:
            case 13:
                EndLine();
                break;
            case 11:
                SetCursorState(kScrollTop, 1, false);
                break;
            case 12:
                ClearScreen();
                break;
            case 28:
                // At column 80 this moves to the next row only above row 24; on rows 24 and 25 it
                // stays put.
                if (column < kColumns) SetCursorState(row, column + 1, false);
                else if (row < kScrollBottom) SetCursorState(row + 1, 1, false);
                break;
            case 29:
                if (column > 1) SetCursorState(row, column - 1, false);
                else if (row > kScrollTop && inRegion) SetCursorState(row - 1, kColumns, false);
                break;
            case 30:
                if (row > kScrollTop && inRegion) SetCursorState(row - 1, column, false);
                break;
            case 31:
                if (inRegion && row < kScrollBottom) SetCursorState(row + 1, column, false);
                break;
            default:
                Put(ch, last, endLine, endedByWrap);
                break;
        }
    }
    // The line is ended when asked, unless the last character's wrap already ended it.
    if (endLine && !endedByWrap) EndLine();
}

void TextScreen::PrintLine(const std::string& text) {
    const int column = Column();
    // A new line is started first when the text would run past column 80, unless the cursor is at
    // column 1 or a wrap is pending. For example, at column 75 ten characters give 84, which is
    // over 80. The sum is taken as long long so a long text cannot overflow it.
    if (!WrapPending() && column != 1 &&
        column + static_cast<long long>(text.size()) - 1 > kColumns)
        EndLine();
    PrintText(text, false);
    PrintText(std::string(), true);
}

void TextScreen::ClearScreen() {
    const uint16_t blank = MakeCell(' ', CurrentAttribute());
    for (auto& c : cells_) c.store(blank, kRelaxed);
    SetCursorState(kScrollTop, 1, false);
}

bool TextScreen::SetColours(int foreground, int background) {
    // On false the colours stay unchanged. The background is kept modulo 8, so 9 becomes 1.
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15) return false;
    foreground_ = foreground;
    background_ = background % 8;
    return true;
}

bool TextScreen::MoveCursor(int row, int column) {
    // Rows up to 50 are accepted, but rows 26 to 50 leave the cursor where it is.
    if (row < 1 || row > 50 || column < 1 || column > kColumns) return false;
    // Rows 26..50 would switch to a taller screen this tool never uses;
    // they are accepted and change nothing.
    if (row > kRows) return true;
    SetCursorState(row, column, false);
    return true;
}

std::string TextScreen::DumpText() const {
    std::string out;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            const uint8_t ch = CharAt(r, c);
            out += (ch >= 32 && ch < 127) ? static_cast<char>(ch) : '.';
        }
        out += '\n';
    }
    return out;
}

std::string TextScreen::DumpAttributes() const {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            const uint8_t a = AttrAt(r, c);
            // The high nibble comes first, so attribute 148 is written as "94".
            out += kHex[a >> 4];
            out += kHex[a & 15];
        }
        out += '\n';
    }
    return out;
}

}  // namespace tc
