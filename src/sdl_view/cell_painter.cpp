/*
 * Paints text cells straight into a 32-bit SDL surface's pixels. Attach must come first: it
 * records the surface and the screen's origin and maps the 16 palette colours into the surface's
 * pixel format once. Paint locks the surface when SDL requires it, has PaintCell write each cell
 * and collect its rectangle, then hands all the rectangles to SDL_UpdateRects in one call.
 */
#include "sdl_view/cell_painter.h"

#include "console/font.h"

namespace tc {

void CellPainter::Attach(SDL_Surface* surface, int originX, int originY) {
    surface_ = surface;
    originX_ = originX;
    originY_ = originY;
    for (int i = 0; i < 16; ++i)
        colours_[i] = SDL_MapRGB(surface->format, kPalette[i].r, kPalette[i].g, kPalette[i].b);
}

void CellPainter::Paint(const std::vector<CellDraw>& draws) {
    // With an empty plan there is no lock and no update call.
    if (draws.empty()) return;
    rects_.clear();
    if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
    for (const CellDraw& d : draws) PaintCell(d);
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    SDL_UpdateRects(surface_, static_cast<int>(rects_.size()), rects_.data());
}

void CellPainter::PaintCell(const CellDraw& d) {
    const uint8_t ch = d.cell & 0xFF;
    // The attribute's low nibble picks one of 16 foreground colours, but bits 4-6 give only 8
    // backgrounds: attribute 0x1F is foreground 15 on background 1.
    const uint8_t attr = d.cell >> 8;
    const Uint32 fg = colours_[attr & 15];
    const Uint32 bg = colours_[(attr >> 4) & 7];
    // Columns and rows count from 1: column 1, row 1 sits at the origin.
    const int x0 = originX_ + (d.column - 1) * kCellWidth;
    const int y0 = originY_ + (d.row - 1) * kCellHeight;
    // Locals, not members: the pixel stores could otherwise alias them.
    const bool hidden = d.blinkHidden, cursor = d.cursor;
    auto* base = static_cast<Uint8*>(surface_->pixels);
    const int pitch = surface_->pitch;
    for (int y = 0; y < kCellHeight; ++y) {
        // The pitch is in bytes, so the row is found in bytes before stepping in 4-byte pixels.
        auto* line = reinterpret_cast<Uint32*>(base + (y0 + y) * pitch) + x0;
        // The cursor fills its whole scan line in the foreground colour, over both the glyph and a
        // hidden blink.
        const bool cursorLine = cursor && y == TextScreen::kCursorScanLine;
        for (int x = 0; x < kCellWidth; ++x) {
            const bool on = cursorLine || (!hidden && GlyphPixel(ch, x, y));
            line[x] = on ? fg : bg;
        }
    }
    rects_.push_back(SDL_Rect{static_cast<Sint16>(x0), static_cast<Sint16>(y0),
                              static_cast<Uint16>(kCellWidth), static_cast<Uint16>(kCellHeight)});
}

}  // namespace tc
