#pragma once
// The VGA 8x16 code page 437 glyphs and the 16-colour text palette.
#include <cstdint>

namespace tc {

extern const unsigned char kFontRows[256][16];

inline bool GlyphPixel(int code, int x, int y) {
    return (kFontRows[code & 0xFF][y] >> (7 - x)) & 1;
}

struct Rgb {
    uint8_t r, g, b;
};

inline constexpr Rgb kPalette[16] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;

}  // namespace tc
