#pragma once
// Reads a picture of the window back into the 80 x 25 text cells it shows,
// by matching every 8 x 16 block against the program's own glyphs and
// palette.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wt {

// Pixels as 0xRRGGBB, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Cell {
    uint8_t ch = ' ';
    int fg = -1;          // palette index; -1 when the cell shows one colour only
    int bg = -1;          // palette index; -1 when the cell shows one colour only
    bool cursor = false;  // pixel row 14 was filled as the text cursor draws it
    bool readable = true; // false: colours off the palette, or no glyph fits
};

class TextCells {
public:
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;

    // Rows and columns count from 1.
    const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
    Cell& At(int row, int column) { return cells_[Index(row, column)]; }

    // The 80 characters of a row (unreadable cells as '\x7f').
    std::string Row(int row) const;
    // The row without its trailing spaces.
    std::string RowText(int row) const;
    // Where a text stands first, as (row, column).
    std::optional<std::pair<int, int>> Find(const std::string& text) const;
    // Whether the cells from column to column+length-1 show the colours.
    // A one-colour cell (a blank) only has to show the background.
    bool HasColours(int row, int column, int length, int fg, int bg) const;

    // For failure messages: the text rows, then the colours run by run.
    std::string Dump() const;
    std::string ColourDump() const;

    bool operator==(const TextCells& other) const;

private:
    static size_t Index(int row, int column) {
        return static_cast<size_t>((row - 1) * kColumns + (column - 1));
    }
    std::array<Cell, kRows * kColumns> cells_{};
};

// The image must be 640 x 400.
TextCells ReadCells(const Image& image);

// The image the program would show for these cells (fg and bg must be set;
// cursor cells get pixel row 14 in the foreground colour).
Image DrawCells(const TextCells& cells);

// A palette PNG; pixels off the palette become black.
bool WritePng(const std::string& path, const Image& image);

}  // namespace wt
