#!/bin/bash
# The table scan, as rows of the benchmark table (Markdown): --scan on files
# of no known kind (4 MB of random bytes, and four times that), on hostile
# files of 32 MB (16-bit words rising, every byte 80, random words all from
# 8000 to FFFF) and on a 1 GiB sparse file, one after the other in one run;
# the time and peak memory of each whole process, and what noise scores.
#
#   scripts/bench-scan.sh [BUILD-FOLDER]      (default: build)
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-build}" && pwd) || exit 1
REPORT="$BUILD/tallocalc-report"
TMP=$(mktemp -d /tmp/tc-bench-scan-XXXXXX)
trap 'rm -rf "$TMP"' EXIT

row() { echo "| $1 | $2 | $3 |"; }
verdict() { awk -v ok="$1" 'BEGIN { print (ok ? "met" : "MISSED") }'; }

if ! "$BUILD/scan_bench_files" "$TMP" >/dev/null; then
    row "Table scan" "failed: the files could not be written" ""
    exit 0
fi

# One scan: "<seconds> <peak MB> <exit status> <lines on standard error>
# <best score>".
scan() {
    local file=$1
    /usr/bin/time -f '%e %M' -o "$TMP/time" "$REPORT" --rom "$file" --scan --top 20 \
        >"$TMP/out" 2>"$TMP/err"
    local status=$?
    local best
    best=$(awk 'NR == 2 { print $1 }' "$TMP/out")
    # The last line: time says first when the command failed.
    read -r seconds kb < <(tail -n 1 "$TMP/time")
    echo "$seconds $(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }') $status $(wc -l <"$TMP/err") ${best:-none}"
}
size_mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.0f", b / 1048576 }'; }

read -r t4 m4 _ _ best4 < <(scan "$TMP/noise-4m.bin")
read -r t16 m16 _ _ best16 < <(scan "$TMP/noise-16m.bin")
row "Table scan, 4 MB of random bytes (no known kind: every map and plain offsets), whole process" \
    "$t4 s, peak ${m4} MB; best score ${best4}" \
    "≤ 1 s: $(verdict "$(awk -v t="$t4" 'BEGIN { print t <= 1 }')"); memory ≤ 4 + 64 MB: $(verdict "$(awk -v m="$m4" 'BEGIN { print m <= 68 }')"); noise below 50: $(verdict "$(awk -v s="$best4" 'BEGIN { print s + 0 < 50 }')")"
g16=$(awk -v a="$t4" -v b="$t16" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')
row "Table scan, 16 MB of random bytes (4×)" \
    "$t16 s = ${g16}× the 4 MB scan, peak ${m16} MB; best score ${best16}" \
    "4× input ≤ 4.5× time: $(verdict "$(awk -v g="$g16" 'BEGIN { print g <= 4.5 }')"); memory ≤ 16 + 64 MB: $(verdict "$(awk -v m="$m16" 'BEGIN { print m <= 80 }')"); noise below 50: $(verdict "$(awk -v s="$best16" 'BEGIN { print s + 0 < 50 }')")"

# Random words are noise: their best score says whether noise stays below a
# likely table's. Rising words and one byte throughout are tables of a kind
# and no noise: their best score is shown, not weighed.
for pair in "rising-32m.bin no 32 MB of 16-bit words rising from 0000" \
            "same-32m.bin no 32 MB of the byte 80" \
            "high-32m.bin yes 32 MB of random 16-bit words from 8000 to FFFF"; do
    read -r name noise label <<<"$pair"
    read -r t m _ _ best < <(scan "$TMP/$name")
    size=$(size_mb "$TMP/$name")
    g=$(awk -v a="$t4" -v b="$t" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')
    goal="≤ 8× the 4 MB scan: $(verdict "$(awk -v g="$g" 'BEGIN { print g <= 8 }')"); memory ≤ $size + 64 MB: $(verdict "$(awk -v m="$m" -v s="$size" 'BEGIN { print m <= s + 64 }')")"
    [ "$noise" = yes ] &&
        goal="$goal; noise below 50: $(verdict "$(awk -v s="$best" 'BEGIN { print s + 0 < 50 }')")"
    row "Table scan, hostile file: $label" "$t s = ${g}× the 4 MB scan, peak ${m} MB; best score ${best}" "$goal"
done

read -r t m status lines _ < <(scan "$TMP/sparse-1g.bin")
row "Table scan, 1 GiB sparse file (more than any console's game)" \
    "$t s, peak ${m} MB; exit status $status, $lines line on standard error" \
    "refused with one line: $(verdict "$(awk -v s="$status" -v l="$lines" 'BEGIN { print s == 1 && l == 1 }')")"
