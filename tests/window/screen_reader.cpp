/*
 * Turns a captured window picture back into a grid of text cells, and draws cells back into
 * pictures. ReadCells cuts the image into font-sized cells, and ReadCell matches each cell against
 * lookup tables built once from the program's own font and palette, including glyphs crossed by
 * the cursor line. The TextCells methods give rows as strings, search them, check colours and
 * produce dumps for failure messages. DrawCells and WritePng turn cells into a PNG written by
 * hand, with palette pixels in uncompressed deflate blocks and the CRC and Adler checksums the
 * format needs.
 */
#include "screen_reader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <tuple>
#include <unordered_map>

#include "console/font.h"

namespace wt {

namespace {

// Cell size comes from the program's own font, so reading follows any change there.
constexpr int kCellW = tc::kCellWidth;
constexpr int kCellH = tc::kCellHeight;
// The pixel row inside a cell that the cursor fills completely.
constexpr int kCursorRow = 14;

uint32_t PaletteRgb(int index) {
    const tc::Rgb& c = tc::kPalette[index];
    // Packs a palette entry as 0xRRGGBB, the form image pixels are compared in.
    return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
}

int PaletteIndex(uint32_t rgb) {
    // Returns -1 for any colour outside the 16-entry palette.
    for (int i = 0; i < 16; ++i)
        if (PaletteRgb(i) == rgb) return i;
    return -1;
}

using GlyphKey = std::array<uint8_t, kCellH>;

struct KeyHash {
    // Mixes each pixel row into the hash with an xor and a multiply.
    size_t operator()(const GlyphKey& k) const {
        size_t h = 1469598103934665603ull;
        for (uint8_t b : k) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};

// Several codes share a picture (0, 32 and 255 are all blank): the text a
// program prints is far more likely to be plain ASCII.
int Rank(int code) { return code >= 32 && code < 127 ? 0 : 1; }

struct GlyphTables {
    std::unordered_map<GlyphKey, uint8_t, KeyHash> exact;
    std::unordered_map<GlyphKey, uint8_t, KeyHash> withCursor;  // row 14 filled

    GlyphTables() {
        // Codes go from 255 down, and Add replaces on equal rank, so the lowest code of a rank
        // wins. For the blanks, 255 goes in, 32 replaces it, and 0 leaves 32.
        for (int code = 255; code >= 0; --code) {
            GlyphKey key;
            std::copy(std::begin(tc::kFontRows[code]), std::end(tc::kFontRows[code]), key.begin());
            Add(exact, key, code);
            // The same glyph with its cursor row fully lit goes into the second table.
            key[kCursorRow] = 0xFF;
            Add(withCursor, key, code);
        }
    }
    static void Add(std::unordered_map<GlyphKey, uint8_t, KeyHash>& table, const GlyphKey& key,
                    int code) {
        auto [it, fresh] = table.emplace(key, static_cast<uint8_t>(code));
        if (!fresh && Rank(code) <= Rank(it->second)) it->second = static_cast<uint8_t>(code);
    }
};

const GlyphTables& Tables() {
    // Built on the first call and shared by every later read.
    static const GlyphTables tables;
    return tables;
}

Cell ReadCell(const Image& image, int x0, int y0) {
    int colour[kCellH][kCellW];
    int first = -1, second = -1;
    Cell unreadable;
    unreadable.readable = false;
    // Unreadable cells carry code 0x7F, which Dump shows as '~'.
    unreadable.ch = 0x7F;
    for (int y = 0; y < kCellH; ++y) {
        for (int x = 0; x < kCellW; ++x) {
            const int c = PaletteIndex(image.At(x0 + x, y0 + y));
            if (c < 0) return unreadable;
            // Tracks at most two distinct colours; a third, or a colour outside the palette, makes
            // the cell unreadable.
            if (first < 0 || c == first) first = c;
            else if (second < 0 || c == second) second = c;
            else return unreadable;
            colour[y][x] = c;
        }
    }
    Cell cell;
    if (second < 0) {
        // One colour: a blank in its background, or a full block in a
        // bright foreground (backgrounds are 0 to 7).
        if (first < 8) cell.bg = first;
        else cell.ch = 219, cell.fg = first;
        return cell;
    }
    // Two colours: try each as the foreground and keep the likeliest reading.
    const GlyphTables& tables = Tables();
    // Lower is likelier: a proper background, no cursor, ASCII, fewer lit pixels.
    std::optional<std::tuple<int, int, int, int>> best;
    // Both colours are tried as foreground, because a glyph and its inverse can both match.
    for (const auto& [fg, bg] : {std::pair{first, second}, std::pair{second, first}}) {
        GlyphKey key{};
        int lit = 0;
        for (int y = 0; y < kCellH; ++y)
            for (int x = 0; x < kCellW; ++x)
                if (colour[y][x] == fg) key[y] |= static_cast<uint8_t>(0x80 >> x), ++lit;
        bool cursor = false;
        auto it = tables.exact.find(key);
        // The cursor table is tried only when the cursor row is fully lit and the plain lookup
        // failed.
        if (it == tables.exact.end() && key[kCursorRow] == 0xFF) {
            it = tables.withCursor.find(key);
            if (it == tables.withCursor.end()) continue;
            cursor = true;
        } else if (it == tables.exact.end()) {
            continue;
        }
        const int code = it->second;
        // Tuples compare in order: a background from 0 to 7, then no cursor, then ASCII, then
        // fewer lit pixels.
        const auto score = std::make_tuple(bg >= 8 ? 1 : 0, cursor ? 1 : 0, Rank(code), lit);
        if (!best || score < *best) {
            best = score;
            cell.ch = static_cast<uint8_t>(code);
            cell.fg = fg;
            cell.bg = bg;
            cell.cursor = cursor;
        }
    }
    return best ? cell : unreadable;
}

}  // namespace

std::string TextCells::Row(int row) const {
    std::string out;
    // Columns are 1-based, and raw character codes are kept, non-ASCII ones included.
    for (int c = 1; c <= kColumns; ++c) out += static_cast<char>(At(row, c).ch);
    return out;
}

std::string TextCells::RowText(int row) const {
    std::string text = Row(row);
    // On an all-space row find_last_not_of gives npos, and npos + 1 wraps to 0, so the text
    // becomes empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::optional<std::pair<int, int>> TextCells::Find(const std::string& text) const {
    for (int r = 1; r <= kRows; ++r) {
        const auto at = Row(r).find(text);
        // Both the row and the column returned are 1-based.
        if (at != std::string::npos) return std::pair{r, static_cast<int>(at) + 1};
    }
    return std::nullopt;
}

bool TextCells::HasColours(int row, int column, int length, int fg, int bg) const {
    for (int c = column; c < column + length; ++c) {
        const Cell& cell = At(row, c);
        if (!cell.readable) return false;
        // A blank only has a background and a full block only a foreground, so only that colour is
        // checked.
        if (cell.fg < 0) {
            if (cell.bg != bg) return false;  // a blank
        } else if (cell.bg < 0) {
            if (cell.fg != fg) return false;  // a full block
        } else if (cell.fg != fg || cell.bg != bg) {
            return false;
        }
    }
    return true;
}

std::string TextCells::Dump() const {
    std::string out;
    for (int r = 1; r <= kRows; ++r) {
        char label[8];
        std::snprintf(label, sizeof label, "%2d|", r);
        std::string row = Row(r);
        for (char& ch : row) {
            const auto u = static_cast<unsigned char>(ch);
            if (u < 32 || u >= 127) ch = '~';  // keep the dump plain ASCII
        }
        out += label + row + "|\n";
    }
    return out;
}

std::string TextCells::ColourDump() const {
    // Runs of equal (foreground/background); '?' where a blank hides it.
    std::string out;
    for (int r = 1; r <= kRows; ++r) {
        // Each run reads like "7/1x80", and "?" marks a colour the cell does not have.
        out += (r < 10 ? " " : "") + std::to_string(r) + "|";
        int c = 1;
        while (c <= kColumns) {
            const Cell& cell = At(r, c);
            int end = c;
            while (end + 1 <= kColumns && At(r, end + 1).fg == cell.fg &&
                   At(r, end + 1).bg == cell.bg)
                ++end;
            auto name = [](int v) { return v < 0 ? std::string("?") : std::to_string(v); };
            out += " " + name(cell.fg) + "/" + name(cell.bg) + "x" + std::to_string(end - c + 1);
            c = end + 1;
        }
        out += "\n";
    }
    return out;
}

bool TextCells::operator==(const TextCells& other) const {
    // Cells are compared field by field over the fixed-size grid.
    for (size_t i = 0; i < cells_.size(); ++i) {
        const Cell& a = cells_[i];
        const Cell& b = other.cells_[i];
        if (a.ch != b.ch || a.fg != b.fg || a.bg != b.bg || a.cursor != b.cursor ||
            a.readable != b.readable)
            return false;
    }
    return true;
}

TextCells ReadCells(const Image& image) {
    TextCells cells;
    // An image of the wrong size becomes a grid of unreadable cells instead of an error.
    if (image.width != TextCells::kColumns * kCellW || image.height != TextCells::kRows * kCellH) {
        for (int r = 1; r <= TextCells::kRows; ++r)
            for (int c = 1; c <= TextCells::kColumns; ++c) cells.At(r, c).readable = false;
        return cells;
    }
    for (int r = 1; r <= TextCells::kRows; ++r)
        for (int c = 1; c <= TextCells::kColumns; ++c)
            cells.At(r, c) = ReadCell(image, (c - 1) * kCellW, (r - 1) * kCellH);
    return cells;
}

Image DrawCells(const TextCells& cells) {
    Image image;
    image.width = TextCells::kColumns * kCellW;
    image.height = TextCells::kRows * kCellH;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    for (int r = 1; r <= TextCells::kRows; ++r) {
        for (int c = 1; c <= TextCells::kColumns; ++c) {
            const Cell& cell = cells.At(r, c);
            // A missing background draws as palette entry 0, and a missing foreground makes the
            // whole cell background.
            const uint32_t bg = PaletteRgb(cell.bg < 0 ? 0 : cell.bg);
            const uint32_t fg = cell.fg < 0 ? bg : PaletteRgb(cell.fg);
            for (int y = 0; y < kCellH; ++y) {
                for (int x = 0; x < kCellW; ++x) {
                    // The cursor row is lit on top of whatever glyph the cell holds.
                    const bool on = (cell.cursor && y == kCursorRow) || tc::GlyphPixel(cell.ch, x, y);
                    image.pixels[static_cast<size_t>((r - 1) * kCellH + y) * image.width +
                                 (c - 1) * kCellW + x] = on ? fg : bg;
                }
            }
        }
    }
    return image;
}

namespace {

uint32_t Crc32(const std::string& bytes) {
    // The standard CRC-32 that PNG chunks carry, with the table built on the first call.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void PutBig32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A PNG chunk is the data length, then the type and data, then the CRC over the type and data.
void PutChunk(std::string& out, const char* type, const std::string& data) {
    PutBig32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    PutBig32(out, Crc32(body));
}

}  // namespace

bool WritePng(const std::string& path, const Image& image) {
    // 4-bit palette pixels in stored (uncompressed) deflate blocks: small
    // enough for a 640 x 400 text screen, and no compression library needed.
    std::string raw;
    for (int y = 0; y < image.height; ++y) {
        raw += '\0';  // filter: none
        for (int x = 0; x < image.width; x += 2) {
            // Colours outside the palette are written as entry 0, two pixels per byte with the
            // left one in the high nibble.
            const int hi = std::max(PaletteIndex(image.At(x, y)), 0);
            // With an odd width, the last byte's low nibble is padded with 0.
            const int lo = x + 1 < image.width ? std::max(PaletteIndex(image.At(x + 1, y)), 0) : 0;
            raw += static_cast<char>((hi << 4) | lo);
        }
    }
    // A zlib stream header, followed by stored deflate blocks.
    std::string z = "\x78\x01";
    // Stored blocks hold at most 65535 bytes. A 640-pixel row gives 321 bytes, so 400 rows make
    // 128400 bytes in two blocks of 65535 and 62865.
    for (size_t at = 0; at < raw.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        // A first byte of 1 marks the final block; the length follows in little-endian order, then
        // its one's complement.
        z += static_cast<char>(at + n == raw.size() ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, at, n);
    }
    uint32_t a = 1, b = 0;
    // The Adler-32 checksum of the uncompressed data ends the zlib stream in big-endian order.
    for (unsigned char ch : raw) a = (a + ch) % 65521, b = (b + a) % 65521;
    PutBig32(z, (b << 16) | a);

    std::string header;
    PutBig32(header, static_cast<uint32_t>(image.width));
    PutBig32(header, static_cast<uint32_t>(image.height));
    header += std::string("\x04\x03\x00\x00\x00", 5);  // depth 4, palette, no interlace
    std::string palette;
    for (int i = 0; i < 16; ++i) {
        palette += static_cast<char>(tc::kPalette[i].r);
        palette += static_cast<char>(tc::kPalette[i].g);
        palette += static_cast<char>(tc::kPalette[i].b);
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    PutChunk(png, "IHDR", header);
    PutChunk(png, "PLTE", palette);
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", "");
    // Returns false when the file could not be opened or written.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << png;
    return static_cast<bool>(out);
}

}  // namespace wt
