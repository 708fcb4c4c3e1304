#!/usr/bin/env python3
"""Writes random-2026.bin: 64 KB of random bytes with a plain table of ten
rising 16-bit little-endian offsets at 0x3456, where every 16-bit word of
the file lands inside it. The test reads the file as committed; this says
how it was made.

    tests/rom/data/make-random-2026.py OUT
"""
import os
import random
import sys

if len(sys.argv) != 2:
    sys.exit("usage: make-random-2026.py OUT")
rng = random.Random(2026)
data = bytearray(rng.randrange(256) for _ in range(0x10000))
offsets = sorted(rng.sample(range(0x1000, 0xF000, 0x20), 10))
for k, offset in enumerate(offsets):
    data[0x3456 + 2 * k] = offset & 0xFF
    data[0x3456 + 2 * k + 1] = offset >> 8
# A new file only: never over one already there.
with open(sys.argv[1], "xb") as out:
    out.write(data)
print(" ".join("%04X" % o for o in offsets))
