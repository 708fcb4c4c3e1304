#!/usr/bin/env python3
"""Draws the desktop icon from the program's own font table and palette.

Usage: make-icon.py [OUTPUT_FOLDER]      (default: data/icons)

The icon is one 16 x 16 text-mode picture, two character cells side by side
("T" and "C" in the VGA 8 x 16 glyphs of src/console/font_table.cpp, in
yellow and bright white on the blue of the calculator's screen), written as
tallocalc-<n>.png for every size n, each pixel an n/16 square. PNG is written
by hand with zlib, so nothing beyond python3 is needed.
"""
import os
import re
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZES = (16, 32, 48, 64, 128, 256)
BACKGROUND = 1          # blue, the colour of a round's screen
CELLS = ((ord("T"), 14), (ord("C"), 15))   # (character, foreground colour)


def read_font():
    text = open(os.path.join(ROOT, "src/console/font_table.cpp")).read()
    rows = re.findall(r"\{((?:\s*0x[0-9A-Fa-f]{2}\s*,?){16})\}", text)
    if len(rows) != 256:
        sys.exit("font_table.cpp: expected 256 glyphs, found %d" % len(rows))
    return [[int(v, 16) for v in r.replace(",", " ").split()] for r in rows]


def read_palette():
    text = open(os.path.join(ROOT, "src/console/font.h")).read()
    body = text[text.index("kPalette[16]"):]
    body = body[: body.index("};")]
    colours = [tuple(int(v) for v in m) for m in
               re.findall(r"\{\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\}", body)]
    if len(colours) != 16:
        sys.exit("font.h: expected 16 palette colours, found %d" % len(colours))
    return colours


def picture(font, palette):
    """16 rows of 16 RGB triples."""
    rows = []
    for y in range(16):
        row = []
        for code, colour in CELLS:
            bits = font[code][y]
            for x in range(8):
                on = (bits >> (7 - x)) & 1
                row.append(palette[colour] if on else palette[BACKGROUND])
        rows.append(row)
    return rows


def png(rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "data/icons")
    os.makedirs(out, exist_ok=True)
    base = picture(read_font(), read_palette())
    for size in SIZES:
        k = size // 16
        rows = [[px for px in row for _ in range(k)] for row in base for _ in range(k)]
        with open(os.path.join(out, "tallocalc-%d.png" % size), "wb") as f:
            f.write(png(rows))


if __name__ == "__main__":
    main()
