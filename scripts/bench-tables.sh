#!/bin/bash
# A table read as numbers, as rows of the benchmark table (Markdown): a
# 32 MB game file with a 100,000-entry table of 32-bit pointers under the
# gba map, to CSV, against sha256sum of the same file side by side in one
# hyperfine run, and the command's peak memory.
#
#   scripts/bench-tables.sh [BUILD-FOLDER]      (default: build)
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-build}" && pwd) || exit 1
REPORT="$BUILD/tallocalc-report"
TMP=$(mktemp -d /tmp/tc-bench-tables-XXXXXX)
trap 'rm -rf "$TMP"' EXIT

row() { echo "| $1 | $2 | $3 |"; }

if ! command -v hyperfine >/dev/null; then
    row "Table of 32-bit pointers against sha256sum" "skipped: hyperfine missing" ""
    exit 0
fi

# 32 MB of bytes that vary; at 100000 a table of 100,000 little-endian
# pointers into the cartridge (08xxxxxx), rising by 320 bytes a song.
python3 - "$TMP/game.gba" <<'PY'
import random, struct, sys
random.seed(20)
size = 32 * 1024 * 1024
data = bytearray(random.randbytes(size))
table = 0x100000
for k in range(100000):
    struct.pack_into('<I', data, table + 4 * k, 0x08000000 + 0x200000 + 320 * k)
open(sys.argv[1], 'wb').write(data)
PY
cmd="'$REPORT' --rom '$TMP/game.gba' --table-at 100000 --count 100000 --entry p32le --map gba --format csv -o '$TMP/out.csv'"
hyperfine --warmup 3 --runs 20 --style none --export-csv "$TMP/h.csv" \
    "$cmd" "sha256sum '$TMP/game.gba' > '$TMP/sum.txt'" >/dev/null 2>&1
mean() { awk -F, -v n="$1" 'NR == n + 1 { printf "%.1f", $2 * 1000 }' "$TMP/h.csv"; }
ours=$(mean 1)
sum=$(mean 2)
ratio=$(awk -v a="$ours" -v b="$sum" 'BEGIN { printf "%.2f", a / b }')
rows=$(($(wc -l <"$TMP/out.csv") - 1))
row "Game file of 32 MB, 100,000-entry p32le table under gba, to CSV ($rows tracks), whole process, against sha256sum of the same file (hyperfine, 20 runs, means)" \
    "$ours ms against $sum ms = ${ratio}×" \
    "≤ 2× sha256sum: $(awk -v r="$ratio" 'BEGIN { print (r <= 2 ? "met" : "MISSED") }')"
kb=$(/usr/bin/time -f %M sh -c "$cmd" 2>&1 >/dev/null | tail -1)
mb=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
row "Peak memory (max RSS), the same run" "${mb} MB" \
    "≤ 64 MB: $(awk -v m="$mb" 'BEGIN { print (m <= 64 ? "met" : "MISSED") }')"
