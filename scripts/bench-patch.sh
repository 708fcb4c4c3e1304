#!/bin/bash
# Putting a song back, as rows of the benchmark table (Markdown): one song
# replaced in a 32 MB Game Boy Advance file and the BPS patch written by
# the command itself (tallocalc-report --replace ... --patch), against
# sha256sum of the same file side by side in one hyperfine run, and the
# run's peak memory (/usr/bin/time -v).
#
#   scripts/bench-patch.sh [BUILD-FOLDER]      (default: build)
set -u
BUILD=$(cd "${1:-build}" && pwd) || exit 1
TMP=$(mktemp -d /tmp/tc-bench-patch-XXXXXX)
trap 'rm -rf "$TMP"' EXIT

row() { echo "| $1 | $2 | $3 |"; }
LABEL="One song (12 KB) put back into a 32 MB GBA file and the BPS patch written, the command's whole process"

if ! command -v hyperfine >/dev/null; then
    row "$LABEL" "skipped: hyperfine missing" ""
    exit 0
fi

# 32 MB of bytes that vary; at 100000 a table of 1,000 pointers to 8 KB
# songs from 200000 on; the last 4 MB free (FF). Song 3 of 12 KB is too
# large for its 8 KB, so it goes to the free space.
python3 - "$TMP/game.gba" "$TMP/song.bin" <<'PY'
import random, struct, sys
random.seed(31)
size = 32 * 1024 * 1024
data = bytearray(random.randbytes(size))
data[0xB2] = 0x96
for k in range(1000):
    struct.pack_into('<I', data, 0x100000 + 4 * k, 0x08000000 + 0x200000 + 0x2000 * k)
data[size - 4 * 1024 * 1024:] = b'\xff' * (4 * 1024 * 1024)
open(sys.argv[1], 'wb').write(data)
open(sys.argv[2], 'wb').write(bytes((i * 31 + 7) % 251 + 1 for i in range(12288)))
PY
cmd="'$BUILD/tallocalc-report' --rom '$TMP/game.gba' --table-at 100000 --entry p32le --count 1000 --map gba --replace 3='$TMP/song.bin' --patch '$TMP/song.bps' -o '$TMP/rows.txt'"
if ! out=$(sh -c "$cmd" 2>&1); then
    row "$LABEL" "failed: $out" ""
    exit 0
fi
where=$(awk 'NR == 2 { print $NF == "space" ? $(NF - 1) " " $NF : $NF }' "$TMP/rows.txt")
start=$(awk 'NR == 2 { print $5 }' "$TMP/rows.txt")
patch=$(stat -c %s "$TMP/song.bps")
hyperfine --warmup 3 --runs 20 --style none --export-csv "$TMP/h.csv" \
    "$cmd" "sha256sum '$TMP/game.gba' > '$TMP/sum.txt'" >/dev/null 2>&1
mean() { awk -F, -v n="$1" 'NR == n + 1 { printf "%.1f", $2 * 1000 }' "$TMP/h.csv"; }
ours=$(mean 1)
sum=$(mean 2)
ratio=$(awk -v a="$ours" -v b="$sum" 'BEGIN { printf "%.2f", a / b }')
row "$LABEL (to $where at $start, a $patch-byte patch), against sha256sum of the same file (hyperfine, 20 runs, means)" \
    "$ours ms against $sum ms = ${ratio}×" \
    "≤ 2× sha256sum: $(awk -v r="$ratio" 'BEGIN { print (r <= 2 ? "met" : "MISSED") }')"
kb=$(/usr/bin/time -v sh -c "exec $cmd" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }')
mb=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
row "Peak memory (max RSS), the same run" "${mb} MB" \
    "≤ the file (32 MB) + 64 MB: $(awk -v m="$mb" 'BEGIN { print (m <= 96 ? "met" : "MISSED") }')"
