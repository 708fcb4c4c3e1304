#pragma once
// Paints the cells of a frame plan into a 32-bit SDL surface: glyph pixels
// in the foreground colour, the rest in the background colour, the cursor
// as one pixel row in the foreground colour.
#include <SDL/SDL.h>

#include <vector>

#include "console/frame_plan.h"

namespace tc {

class CellPainter {
public:
    // The text screen's top-left corner sits at (originX, originY).
    void Attach(SDL_Surface* surface, int originX, int originY);
    // Paints the cells and hands their rectangles to the display.
    void Paint(const std::vector<CellDraw>& draws);

private:
    void PaintCell(const CellDraw& d);

    SDL_Surface* surface_ = nullptr;
    int originX_ = 0;
    int originY_ = 0;
    Uint32 colours_[16] = {};
    std::vector<SDL_Rect> rects_;
};

}  // namespace tc
