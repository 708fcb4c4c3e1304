// The cost of one frame of the window: a full redraw (every cell drawn and
// handed to the display, as after a mode switch or when the whole screen
// changed), a frame where one cell changed (a typed key), and an idle frame
// (every cell compared, nothing drawn). The drawing is the window's own:
// the screen memory read cell by cell, glyph bits from the font, 32-bit
// pixels, one update rectangle per drawn cell.
//
//   redraw_bench            under SDL_VIDEODRIVER (dummy when unset)
//
// Prints "full <us> one <us> idle <us>" per frame.
#include <SDL/SDL.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/font.h"

namespace {

using tc::TextScreen;
constexpr int kCells = TextScreen::kColumns * TextScreen::kRows;

class Frame {
public:
    explicit Frame(SDL_Surface* s) : surface_(s) {
        for (int i = 0; i < 16; ++i)
            colours_[i] = SDL_MapRGB(s->format, tc::kPalette[i].r, tc::kPalette[i].g,
                                     tc::kPalette[i].b);
        Invalidate();
    }
    void Invalidate() { drawn_.fill(-1); }

    void Redraw() {
        ++frame_;
        const TextScreen& screen = tc::Screen();
        const bool blinkOn = (frame_ / 8) % 2 == 0;
        const bool cursorOn = screen.CursorVisible() && (frame_ / 4) % 2 == 0;
        const int cursorIndex = (screen.Row() - 1) * TextScreen::kColumns + (screen.Column() - 1);
        rects_.clear();
        if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
        for (int i = 0; i < kCells; ++i) {
            const int row = i / TextScreen::kColumns + 1;
            const int column = i % TextScreen::kColumns + 1;
            const uint16_t cell = screen.Cell(row, column);
            const bool blinking = (cell >> 8) & 0x80;
            const bool showCursor = cursorOn && i == cursorIndex;
            const int32_t look = cell | (blinking && !blinkOn ? 1 << 16 : 0) | (showCursor ? 1 << 17 : 0);
            if (drawn_[i] == look) continue;
            drawn_[i] = look;
            DrawCell(row, column, cell, blinking && !blinkOn, showCursor);
        }
        if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
        if (!rects_.empty()) SDL_UpdateRects(surface_, static_cast<int>(rects_.size()), rects_.data());
    }

private:
    void DrawCell(int row, int column, uint16_t cell, bool blinkHidden, bool cursor) {
        const uint8_t ch = cell & 0xFF;
        const uint8_t attr = cell >> 8;
        const Uint32 fg = colours_[attr & 15];
        const Uint32 bg = colours_[(attr >> 4) & 7];
        const int x0 = (column - 1) * tc::kCellWidth;
        const int y0 = (row - 1) * tc::kCellHeight;
        auto* base = static_cast<Uint8*>(surface_->pixels);
        for (int y = 0; y < tc::kCellHeight; ++y) {
            auto* line = reinterpret_cast<Uint32*>(base + (y0 + y) * surface_->pitch) + x0;
            const bool cursorLine = cursor && y == TextScreen::kCursorScanLine;
            for (int x = 0; x < tc::kCellWidth; ++x)
                line[x] = (cursorLine || (!blinkHidden && tc::GlyphPixel(ch, x, y))) ? fg : bg;
        }
        rects_.push_back(SDL_Rect{static_cast<Sint16>(x0), static_cast<Sint16>(y0),
                                  static_cast<Uint16>(tc::kCellWidth), static_cast<Uint16>(tc::kCellHeight)});
    }

    SDL_Surface* surface_;
    Uint32 colours_[16] = {};
    std::array<int32_t, kCells> drawn_{};
    std::vector<SDL_Rect> rects_;
    unsigned frame_ = 0;
};

template <typename F>
double MicrosPerCall(int count, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) f(i);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / count;
}

}  // namespace

int main() {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "redraw_bench: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface* surface = SDL_SetVideoMode(640, 400, 32, SDL_SWSURFACE);
    if (!surface) {
        std::fprintf(stderr, "redraw_bench: %s\n", SDL_GetError());
        return 1;
    }
    // A screen full of text in several colours, as after a report round.
    tc::ResetConsole();
    TextScreen& screen = tc::Screen();
    screen.SetColours(7, 1);
    screen.ClearScreen();
    for (int row = 0; row < 24; ++row) {
        screen.SetColours(row % 16, (row / 3) % 8);
        screen.PrintText(std::string(80, static_cast<char>('A' + row)), false);
    }
    screen.SetCursorVisible(false);

    Frame frame(surface);
    frame.Redraw();
    const double full = MicrosPerCall(300, [&](int) {
        frame.Invalidate();
        frame.Redraw();
    });
    const double one = MicrosPerCall(3000, [&](int i) {
        screen.MoveCursor(12, 1 + i % 80);
        screen.PrintText(std::string(1, static_cast<char>('a' + i % 26)), false);
        frame.Redraw();
    });
    frame.Redraw();
    const double idle = MicrosPerCall(30000, [&](int) { frame.Redraw(); });
    std::printf("full %.1f one %.1f idle %.2f\n", full, one, idle);
    SDL_Quit();
    return 0;
}
