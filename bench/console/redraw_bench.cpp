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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/frame_plan.h"
#include "sdl_view/cell_painter.h"

namespace {

using tc::TextScreen;

// The window's own frame: the plan of what changed, then the painting.
class Frame {
public:
    explicit Frame(SDL_Surface* s) { painter_.Attach(s, 0, 0); }
    void Invalidate() { plan_.Invalidate(); }
    void Redraw() { painter_.Paint(plan_.Next(tc::Screen(), nullptr)); }

private:
    tc::FramePlan plan_;
    tc::CellPainter painter_;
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
