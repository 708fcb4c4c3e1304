#!/bin/bash
# The batch command's figures, as rows of the benchmark table (Markdown):
# the whole tallocalc-report process against cat writing the same report
# into a file, side by side in one hyperfine run, at 1 MB and 4 MB of
# pointers; its peak memory; the game-file run (extract and plot); and the
# table scan at 4 MB and 16 MB.
#
#   scripts/bench-batch.sh [BUILD-FOLDER]      (default: build)
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-build}" && pwd) || exit 1
REPORT="$BUILD/tallocalc-report"
TMP=$(mktemp -d /tmp/tc-bench-batch-XXXXXX)
trap 'rm -rf "$TMP"' EXIT

row() { echo "| $1 | $2 | $3 |"; }
note() { echo "$*" >&2; }

if ! command -v hyperfine >/dev/null; then
    row "Batch command against cat" "skipped: hyperfine missing (scripts/install-deps.sh)" ""
    exit 0
fi

# 262,144 pointers (1 MB of digits), rising by 16 from 8000 and wrapping;
# four times as many for the growth.
awk 'BEGIN { for (k = 0; k < 262144; k++) printf "%04X", (32768 + 16 * k) % 65536; printf "\n" }' \
    >"$TMP/p1.txt"
for _ in 1 2 3 4; do tr -d '\n' <"$TMP/p1.txt"; done >"$TMP/p4.txt"

# mean_ms CSV-FILE LINE: the mean of a hyperfine CSV export's row, in ms.
mean_ms() { awk -F, -v n="$2" 'NR == n + 1 { printf "%.1f", $2 * 1000 }' "$1"; }

declare -A batch cat
for size in 1 4; do
    "$REPORT" --base 0 --strip 8000 "$TMP/p$size.txt" -o "$TMP/copy$size.txt" 2>/dev/null
    note "batch command against cat, ${size} MB of pointers ..."
    # Both through the shell, whose own start hyperfine takes off again.
    # sync before every run: neither pays for the other's pending writes.
    hyperfine --warmup 3 --runs 30 --prepare sync --style none --export-csv "$TMP/h$size.csv" \
        "'$REPORT' --base 0 --strip 8000 '$TMP/p$size.txt' -o '$TMP/out$size.txt' 2>/dev/null" \
        "cat '$TMP/copy$size.txt' > '$TMP/cat$size.txt'" >/dev/null 2>&1
    batch[$size]=$(mean_ms "$TMP/h$size.csv" 1)
    cat[$size]=$(mean_ms "$TMP/h$size.csv" 2)
    cmp -s "$TMP/out$size.txt" "$TMP/copy$size.txt" || note "the two reports differ!"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
r1=$(ratio "${batch[1]}" "${cat[1]}")
g=$(ratio "${batch[4]}" "${batch[1]}")
bytes=$(stat -c %s "$TMP/copy1.txt")
row "Batch command, whole process, 1 MB of pointers (262,143 tracks, $bytes bytes of report), against cat of the same report into a file (hyperfine, 30 runs, means)" \
    "${batch[1]} ms against ${cat[1]} ms = ${r1}×" \
    "≤ 3× cat: $(awk -v r="$r1" 'BEGIN { print (r <= 3 ? "met" : "MISSED") }')"
row "Batch command, 4 MB of pointers (1,048,575 tracks), against 1 MB" \
    "${batch[4]} ms = ${g}× (cat ${cat[4]} ms)" \
    "4× input ≤ 4.5× time: $(awk -v r="$g" 'BEGIN { print (r <= 4.5 ? "met" : "MISSED") }')"

for format in report json; do
    kb=$(/usr/bin/time -f %M "$REPORT" --base 0 --strip 8000 "$TMP/p1.txt" --format "$format" \
        -o "$TMP/mem.out" 2>&1 >/dev/null | tail -1)
    mb=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
    if [ "$format" = report ]; then goal="≤ 20 MB: $(awk -v m="$mb" 'BEGIN { print (m <= 20 ? "met" : "MISSED") }')"; else goal="—"; fi
    row "Peak memory (max RSS), batch command, 1 MB of pointers, --format $format" "${mb} MB" "$goal"
done


# The game file: 4 MB with a 65,536-entry table (made by rom_bench, which
# also measures the file system's own floor: the same files written plainly),
# read, mapped, every track cut out and the bank drawn by one command.
note "game file: extract and plot ..."
mkdir -p "$TMP/rom"
floor=$("$BUILD/rom_bench" "$TMP/rom" | awk '/file system floor/ { print $(NF - 1) }')
rm -rf "$TMP/rom/tracks" "$TMP/rom/plain"
read -r secs kb < <(cd "$TMP/rom" && /usr/bin/time -f "%e %M" "$REPORT" --rom game.sfc \
    --table-at 10000 --count 65536 --map hirom:C2 --extract songs --plot bank.svg \
    -o report.txt 2>&1 >/dev/null | tail -1)
files=$(find "$TMP/rom/songs" -name 'track_*.bin' | wc -l)
mb=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
row "Game file of 4 MB, 65,536-entry table: report, $files track files with manifest, and the SVG, one command" \
    "${secs} s, peak ${mb} MB (writing the same files plainly, without temporary file and rename: ${floor} ms)" \
    "under 1 s: $(awk -v s="$secs" 'BEGIN { print (s < 1 ? "met" : "MISSED") }'); ≤ 50 MB: $(awk -v m="$mb" 'BEGIN { print (m <= 50 ? "met" : "MISSED") }')"


# The table scan: files of no known kind, where every map and plain offsets
# are tried in every default layout, at 4 MB and four times that, side by
# side in one hyperfine run; their peak memory; and a 4 MB file whose SNES
# header names its one map, the usual case.
note "table scan ..."
"$BUILD/noise_file" "$TMP/scan4.bin" 4194304 && "$BUILD/noise_file" "$TMP/scan16.bin" 16777216 &&
    cp "$TMP/scan4.bin" "$TMP/scan-lorom.sfc" || exit 1
# A LoROM internal header at 7FC0: checksum and complement that add up.
printf '\064\022\313\355' | dd of="$TMP/scan-lorom.sfc" bs=1 seek=$((0x7FDC)) conv=notrunc status=none
hyperfine --warmup 1 --runs 5 --style none --export-csv "$TMP/scan.csv" \
    "'$REPORT' --rom '$TMP/scan4.bin' --scan -o /dev/null" \
    "'$REPORT' --rom '$TMP/scan16.bin' --scan -o /dev/null" \
    "'$REPORT' --rom '$TMP/scan-lorom.sfc' --scan -o /dev/null" >/dev/null 2>&1
s4=$(mean_ms "$TMP/scan.csv" 1)
s16=$(mean_ms "$TMP/scan.csv" 2)
slorom=$(mean_ms "$TMP/scan.csv" 3)
g=$(ratio "$s16" "$s4")
tried=$("$REPORT" --rom "$TMP/scan4.bin" --scan --min-count 1000000 2>&1 | sed -n 's/.*; tried //p')
row "Table scan, whole command, 4 MB file of no known kind (tried: $tried), against 16 MB (hyperfine, 5 runs, means)" \
    "${s4} ms; 16 MB: ${s16} ms = ${g}×" \
    "4 MB within 1 s: $(awk -v t="$s4" 'BEGIN { print (t <= 1000 ? "met" : "MISSED") }'); 4× file ≤ 4.5× time: $(awk -v r="$g" 'BEGIN { print (r <= 4.5 ? "met" : "MISSED") }')"
row "Table scan, whole command, 4 MB file with a LoROM header (one map, six layouts)" "${slorom} ms" "—"
memory=""
verdict="met"
for size in 4 16; do
    kb=$(/usr/bin/time -f %M "$REPORT" --rom "$TMP/scan$size.bin" --scan -o /dev/null 2>&1 >/dev/null | tail -1)
    over=$(awk -v k="$kb" -v m="$size" 'BEGIN { printf "%.1f", k / 1024 - m }')
    memory="$memory${memory:+; }$size MB file: $(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }') MB (file + $over MB)"
    awk -v o="$over" 'BEGIN { exit !(o > 64) }' && verdict="MISSED"
done
row "Peak memory (max RSS), table scan, files of no known kind" "$memory" "≤ file + 64 MB: $verdict"
