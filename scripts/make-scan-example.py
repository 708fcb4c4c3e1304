#!/usr/bin/env python3
"""Makes the small game file of the README's "Finding the table" example.

Usage: make-scan-example.py FILE

An NES game of 32 KB of program (an iNES header, then the program seen at
8000-FFFF): routines of 6502-like code that call each other, a jump table
into them in the order of a game's states, forty texts and a table of
pointers to them, the routine that reads the music table, and at file
offset 652F a music table of seven songs, ended by 0000, whose songs hold
note-and-length pairs ended by FF. The same bytes every time.
"""
import struct
import sys

HEADER, PRG, BASE = 16, 0x8000, 0x8000


class Noise:
    """xorshift32: the same numbers every run."""

    def __init__(self, seed):
        self.x = seed

    def next(self):
        x = self.x
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.x = x
        return x


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[2])
    prg = bytearray(PRG)
    rnd = Noise(0xC0DE)
    at = 0

    def put16(offset, value):
        prg[offset:offset + 2] = struct.pack("<H", value)

    # Code: routines of loads, stores to RAM and to the picture and sound
    # registers, calls, branches, each ended by RTS.
    routines = []
    while at < 0x3F00:
        routines.append(at)
        end = at + 8 + rnd.next() % 40
        while at < end:
            r = rnd.next()
            target = BASE + routines[r % len(routines)]
            kind = r >> 8 & 7
            ops = {
                0: [0xA9, r >> 16 & 0xFF],                         # LDA #
                1: [0x8D, r >> 16 & 0xFF, 0x02 + (r >> 24 & 3)],     # STA RAM
                2: [0x8D, r >> 16 & 7, 0x20],                      # STA picture
                3: [0x20, target & 0xFF, target >> 8],             # JSR
                4: [0xB9, r >> 16 & 0xFF, 0xC0 + (r >> 24 & 0x1F)],  # LDA abs,Y
                5: [0xD0, r >> 16 & 0x1F],                         # BNE
                6: [0xE8],                                         # INX
            }.get(kind, [0x85, r >> 16 & 0xFF])                    # STA zp
            prg[at:at + len(ops)] = bytes(ops)
            at += len(ops)
        prg[at] = 0x60
        at += 1
    prg[at:0x4000] = b"\xEA" * (0x4000 - at)

    # The jump table: one handler a game state, not in the code's order.
    for k in range(12):
        put16(0x4000 + 2 * k, BASE + routines[(k * 211 + 17) % len(routines)])
    prg[0x4018] = 0x60

    # Forty texts of 6 to 30 letters, each ended by 00, and their pointers.
    text = 0x4900
    for k in range(40):
        put16(0x4800 + 2 * k, BASE + text)
        for _ in range(6 + rnd.next() % 25):
            prg[text] = ord("A") + rnd.next() % 26
            text += 1
        prg[text] = 0
        text += 1

    # PlaySong: the song's number doubled in Y, its pointer read from the
    # music table's two halves (LDA E51F,Y and LDA E520,Y) into zero page.
    at = text
    play = bytes([0x0A, 0xA8, 0xB9, 0x1F, 0xE5, 0x85, 0x00, 0xB9, 0x20, 0xE5, 0x85, 0x01,
                  0x6C, 0x00, 0x00])
    prg[at:at + len(play)] = play
    at += len(play)
    # Code that plays sounds, up to the music table.
    while at < 0x6519:
        r = rnd.next()
        prg[at:at + 5] = bytes([0xA9, r >> 8 & 0xFF, 0x8D, r >> 16 & 0x17, 0x40])
        at += 5
    prg[at:0x651E] = b"\xEA" * (0x651E - at)
    prg[0x651E] = 0x60

    # The music table at 651F (file offset 652F), 0000 after it, and the songs.
    starts, song = [], 0x6600
    songs = Noise(0x50A6)
    for _ in range(7):
        starts.append(song)
        song += 0x90 + songs.next() % 0x360
    for k, start in enumerate(starts):
        put16(0x651F + 2 * k, BASE + start)
    put16(0x651F + 2 * len(starts), 0)
    for k, start in enumerate(starts):
        end = starts[k + 1] if k + 1 < len(starts) else start + 0x300
        for p in range(start, end - 1, 2):
            r = rnd.next()
            prg[p] = 0xE0 + (r >> 8) % 8 if r % 7 == 0 else 0x24 + (r >> 8) % 0x30
            prg[p + 1] = 1 << (r >> 16) % 5
        prg[end - 1] = 0xFF

    # The vectors at the end of the bank point into the code.
    for offset, routine in ((PRG - 6, 1), (PRG - 4, 0), (PRG - 2, 2)):
        put16(offset, BASE + routines[routine])

    with open(sys.argv[1], "wb") as out:
        out.write(b"NES\x1A\x02\x00" + bytes(10) + prg)


if __name__ == "__main__":
    main()
