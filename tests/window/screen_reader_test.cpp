// The screenshot reader itself: pictures drawn the way the program draws
// its cells must read back as those cells.
#include "screen_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <unistd.h>

namespace wt {
namespace {

// Every one of the 2000 cells gets the same character and colours with no cursor, so a test then
// changes only the cells it cares about.
TextCells Filled(uint8_t ch, int fg, int bg) {
    TextCells cells;
    for (int r = 1; r <= TextCells::kRows; ++r)
        for (int c = 1; c <= TextCells::kColumns; ++c) cells.At(r, c) = Cell{ch, fg, bg, false, true};
    return cells;
}

// Codes whose glyphs cannot be told apart read as the one a program prints.
int Canonical(int code) { return code == 0 || code == 255 ? 32 : code; }

// One run of the glyph test: the colours to draw in and the inclusive range of codes, with name
// becoming the instance's suffix.
struct ColourCase {
    int fg, bg;
    int firstCode, lastCode;
    const char* name;
};

class EveryGlyph : public ::testing::TestWithParam<ColourCase> {};

TEST_P(EveryGlyph, ReadsBackAsDrawn) {
    const ColourCase p = GetParam();
    TextCells drawn = Filled(' ', p.fg, p.bg);
    // Codes are laid out row by row from row 1, column 1: code c goes to index c - firstCode, so
    // with firstCode 0, code 255 lands at row 4, column 16 (255 / 80 = 3, 255 % 80 = 15).
    for (int code = p.firstCode; code <= p.lastCode; ++code) {
        const int i = code - p.firstCode;
        drawn.At(i / TextCells::kColumns + 1, i % TextCells::kColumns + 1).ch = static_cast<uint8_t>(code);
    }
    const TextCells read = ReadCells(DrawCells(drawn));
    for (int code = p.firstCode; code <= p.lastCode; ++code) {
        const int i = code - p.firstCode;
        const Cell& cell = read.At(i / TextCells::kColumns + 1, i % TextCells::kColumns + 1);
        ASSERT_TRUE(cell.readable) << "code " << code;
        EXPECT_EQ(cell.ch, Canonical(code)) << "code " << code;
        if (code == 219) {  // all foreground: the background cannot be seen
            EXPECT_EQ(cell.fg, p.fg);
            continue;
        }
        EXPECT_EQ(cell.bg, p.bg) << "code " << code;
        // Codes that read as a space show only the background, so their foreground cannot be read
        // back and is compared only for inked glyphs.
        if (Canonical(code) != 32) {
            EXPECT_EQ(cell.fg, p.fg) << "code " << code;
        }
        EXPECT_FALSE(cell.cursor) << "code " << code;
    }
}

// The first case covers all 256 codes, and the others cover codes 32 to 126 or 32 to 255 in other
// colour pairs; the lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(Colours, EveryGlyph,
                         ::testing::Values(ColourCase{14, 1, 0, 255, "YellowOnBlueAllCodes"},
                                           ColourCase{7, 1, 32, 126, "SessionColours"},
                                           ColourCase{0, 7, 32, 126, "ErrorBoxText"},
                                           ColourCase{15, 7, 32, 255, "ErrorBoxFrame"}),
                         [](const auto& info) { return std::string(info.param.name); });

// On the blank at (1, 15) the cursor's pixel row is the only foreground, and on the 'g' it
// overlaps the descender, so both must still read as the right character with cursor set, while
// the neighbour at column 14 must not.
TEST(ScreenReader, FindsTheCursorOnBlankAndLetter) {
    TextCells drawn = Filled(' ', 7, 1);
    drawn.At(1, 15).cursor = true;
    drawn.At(2, 3).ch = 'g';  // its descender reaches the cursor's pixel row
    drawn.At(2, 3).cursor = true;
    const TextCells read = ReadCells(DrawCells(drawn));
    EXPECT_TRUE(read.At(1, 15).cursor);
    EXPECT_EQ(read.At(1, 15).ch, ' ');
    EXPECT_EQ(read.At(1, 15).fg, 7);
    EXPECT_TRUE(read.At(2, 3).cursor);
    EXPECT_EQ(read.At(2, 3).ch, 'g');
    EXPECT_EQ(read.RowText(1), "");
    EXPECT_FALSE(read.At(1, 14).cursor);
}

// Pixel 3 is (3, 0), inside the first 8-pixel-wide cell, so only cell (1, 1) loses readability; a
// width of 320 makes the whole image the wrong size, so cell (1, 2) fails too.
TEST(ScreenReader, RefusesColoursOffThePaletteAndWrongSizes) {
    Image image = DrawCells(Filled('A', 7, 1));
    image.pixels[3] = 0x123456;
    EXPECT_FALSE(ReadCells(image).At(1, 1).readable);
    EXPECT_TRUE(ReadCells(image).At(1, 2).readable);
    image.width = 320;
    EXPECT_FALSE(ReadCells(image).At(1, 2).readable);
}

// "Done!" sits at row 3, columns 2-6 in 7 on 1, while the rest of the screen is 7 on 0: column 1
// is black, so a run from there fails, and columns 7-80 (74 cells) are 7 on 0.
TEST(ScreenReader, RowsFindAndColours) {
    TextCells cells = Filled(' ', 7, 0);
    const std::string text = "Done!";
    for (size_t i = 0; i < text.size(); ++i) cells.At(3, 2 + static_cast<int>(i)) = Cell{static_cast<uint8_t>(text[i]), 7, 1, false, true};
    const TextCells read = ReadCells(DrawCells(cells));
    EXPECT_EQ(read.RowText(3), " Done!");
    EXPECT_EQ(read.Find("one"), (std::pair{3, 3}));
    EXPECT_FALSE(read.Find("Done!!"));
    EXPECT_TRUE(read.HasColours(3, 2, 5, 7, 1));
    EXPECT_FALSE(read.HasColours(3, 1, 5, 7, 1));
    EXPECT_TRUE(read.HasColours(3, 7, 74, 7, 0));
}

// After the 8-byte signature, the IHDR chunk has its type at byte 12 and its big-endian width and
// height at 16 (0x280 = 640, 0x190 = 400); the IEND type is 8 bytes from the end, before its
// 4-byte CRC, and 33 bytes is the signature plus IHDR.
TEST(ScreenReader, WritesAPaletteImage) {
    char folder[] = "/tmp/tallocalc-png-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string path = std::string(folder) + "/screen.png";
    ASSERT_TRUE(WritePng(path, DrawCells(Filled('A', 7, 1))));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    unlink(path.c_str());
    rmdir(folder);
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\x02\x80\0\0\x01\x90", 8));  // 640 x 400
    EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND");
}

}  // namespace
}  // namespace wt
