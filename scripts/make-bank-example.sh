#!/bin/sh
# Makes docs/bank-example.svg, the picture the README shows: a small LoROM
# game file made here (64 KB, filled with 55), a song table of twelve
# little-endian pointers at the start of bank 1 (file offset 8000), one
# out of order, one repeated, one stray (1234, outside the window), the
# last song running past the end of the file, drawn by the batch command
# with sorted sizes.
#
#   scripts/make-bank-example.sh [BUILD-FOLDER]      (default: build)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

head -c 65536 /dev/zero | tr '\000' '\125' >"$TMP/example.sfc"
# 8040 8300 8900 8600 8300 9400 1234 9A00 A800 B300 C000 F800, little-endian.
printf '\100\200\000\203\000\211\000\206\000\203\000\224\064\022\000\232\000\250\000\263\000\300\000\370' |
    dd of="$TMP/example.sfc" bs=1 seek=32768 conv=notrunc status=none
(cd "$TMP" && "$ROOT/$BUILD/tallocalc-report" --rom example.sfc --table-at 8000 --count 12 \
    --map lorom:1 --sizes sorted --end 10400 --format csv --plot bank-example.svg)
cp "$TMP/bank-example.svg" "$ROOT/docs/bank-example.svg"
echo "docs/bank-example.svg written"
