#!/bin/bash
# Measures the tool and prints one table (Markdown), also kept in
# bench/RESULTS.md. Figures, not pass/fail: the goals are shown beside them.
#
#   scripts/bench.sh [BUILD-FOLDER]      (default: build)
#
# Needs Xvfb and xdotool for the window figures; starts a private X server
# and stops it again.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-build}" && pwd) || exit 1
RESULTS="$ROOT/bench/RESULTS.md"
SECONDS_IDLE=${BENCH_IDLE_SECONDS:-30}

echo "building the benchmark programs in $BUILD ..." >&2
cmake --build "$BUILD" -j "$(nproc)" --target tallocalc tallocalc-report round_bench rom_bench \
    noise_file scan_bench_files redraw_bench bare_loop x_probe >/dev/null || exit 1

TMP=$(mktemp -d /tmp/tc-bench-XXXXXX)
XVFB=""
PROGRAM=""
BARE=""
POLL10=""
POLL32=""
cleanup() {
    [ -n "$PROGRAM" ] && kill "$PROGRAM" 2>/dev/null && wait "$PROGRAM" 2>/dev/null
    [ -n "$BARE" ] && kill "$BARE" 2>/dev/null && wait "$BARE" 2>/dev/null
    [ -n "$POLL10" ] && kill "$POLL10" 2>/dev/null && wait "$POLL10" 2>/dev/null
    [ -n "$POLL32" ] && kill "$POLL32" 2>/dev/null && wait "$POLL32" 2>/dev/null
    [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null && wait "$XVFB" 2>/dev/null
    rm -rf "$TMP"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# 1 MB of pointers (262,144 of them, rising by 16 from 8000 and wrapping),
# as the tool and the batch command load them for the memory rows. Every
# benchmark that writes an Input.txt has a folder of its own.
mkdir -p "$TMP/memory" "$TMP/round" "$TMP/work"
INPUT="$TMP/memory/Input.txt"
awk 'BEGIN { for (k = 0; k < 262144; k++) printf "%04X", (32768 + 16 * k) % 65536; printf "\r\n" }' >"$INPUT"

# The size of a file as a row names it: "1 MB (1,048,578 bytes)".
size_label() {
    stat -c %s "$1" | awk '{ b = $1; s = ""; n = b
        while (n >= 1000) { s = sprintf(",%03d", n % 1000) s; n = int(n / 1000) }
        u = b >= 1048576 ? sprintf("%.0f MB", b / 1048576) : sprintf("%.0f KB", b / 1024)
        printf "%s (%d%s bytes)", u, n, s }'
}

note() { echo "$*" >&2; }
rows=()
row() { rows+=("| $1 | $2 | $3 |"); }

# ---- (a) A round's work at two sizes and four times each ---------------------
note "round: window path and batch command ..."
# 8,192 pointers (32,768 characters), 1 MB of pointers, and four times each.
mapfile -t round < <("$BUILD/round_bench" "$BUILD/tallocalc-report" "$TMP/round" 8192 32768 262144 1048576)
if [ ${#round[@]} -ne 4 ]; then
    row "Round figures" "failed" ""
else
    fmt_ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
    growth() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }
    verdict_growth() { awk -v g="$1" 'BEGIN { print (g <= 4.5 ? "met" : "MISSED") }'; }
    for pair in "0 1 32,768 characters (8,191 tracks)" "2 3 1 MB of pointers (262,143 tracks)"; do
        read -r i j label <<<"$pair"
        read -r _ _ w1 b1 bytes1 <<<"${round[$i]}"
        read -r _ _ w4 b4 _ <<<"${round[$j]}"
        gw=$(growth "$w1" "$w4")
        gb=$(growth "$b1" "$b4")
        row "Window path (load, split, compute, write item by item), $label" \
            "$(fmt_ms "$w1"); 4×: $(fmt_ms "$w4") = ${gw}×" "4× input ≤ 4.5× time: $(verdict_growth "$gw")"
        row "Batch command, whole run, $label" \
            "$(fmt_ms "$b1"); 4×: $(fmt_ms "$b4") = ${gb}×" "4× input ≤ 4.5× time: $(verdict_growth "$gb")"
    done
fi

# ---- (c) Drawing cost of a frame -----------------------------------------------
note "frames ..."
read -r _ full _ one _ idle < <(SDL_VIDEODRIVER=dummy "$BUILD/redraw_bench")
row "One frame, drawing only (SDL dummy driver)" \
    "full redraw ${full} µs; one changed cell ${one} µs; idle frame ${idle} µs" "—"

# ---- The window figures, on a private X server ------------------------------------
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    row "Window figures" "skipped: Xvfb or xdotool missing" ""
else
    Xvfb -displayfd 9 -screen 0 1400x900x24 -nolisten tcp 9>"$TMP/display" 2>"$TMP/xvfb.log" &
    XVFB=$!
    for _ in $(seq 100); do [ -s "$TMP/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -1 "$TMP/display")"
    note "X server on $DISPLAY"

    read -r _ xfull _ xone _ xidle < <(SDL_VIDEODRIVER=x11 "$BUILD/redraw_bench")
    row "One frame, drawn and sent to the X server (Xvfb)" \
        "full redraw ${xfull} µs; one changed cell ${xone} µs; idle frame ${xidle} µs" "—"

    # CPU of a process (all its threads) and of the X server over a while:
    # scheduler nanoseconds, and the clock ticks of /proc/PID/stat.
    cpu_ns() {
        local sum=0 ns
        for f in /proc/"$1"/task/*/schedstat; do read -r ns _ <"$f" && sum=$((sum + ns)); done
        echo "$sum"
    }
    ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
    # measure PID SECONDS [SLEEPER-PID] -> "tool-cpu% ticks bare-cpu% ticks
    # x-server-cpu% sleeper-cpu%": the tool and the yardsticks over the same
    # stretch of time, so that whatever else the machine does weighs on all
    # alike.
    measure() {
        local p=$1 s=$2 q=${3:-$BARE} a at b bt c ct d dt x y e f
        a=$(cpu_ns "$p"); at=$(ticks "$p"); c=$(cpu_ns "$BARE"); ct=$(ticks "$BARE"); x=$(cpu_ns "$XVFB")
        e=$(cpu_ns "$q")
        sleep "$s"
        b=$(cpu_ns "$p"); bt=$(ticks "$p"); d=$(cpu_ns "$BARE"); dt=$(ticks "$BARE"); y=$(cpu_ns "$XVFB")
        f=$(cpu_ns "$q")
        awk -v t=$((b - a)) -v tt=$((bt - at)) -v r=$((d - c)) -v rt=$((dt - ct)) -v x=$((y - x)) \
            -v q=$((f - e)) -v s="$s" \
            'BEGIN { printf "%.3f %d %.3f %d %.3f %.3f\n", t / s / 1e7, tt, r / s / 1e7, rt, x / s / 1e7, q / s / 1e7 }'
    }
    window_of() { timeout 20 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1; }

    # The yardstick runs beside the tool the whole time.
    "$BUILD/bare_loop" &
    BARE=$!
    BW=$(window_of "bare loop")
    # Beside the tool's window, not over it: the probes read the tool's pixels.
    if [ -n "$BW" ]; then xdotool windowmove "$BW" 700 0; else note "the bare loop's window did not appear"; fi
    # The same loop with a thread that only sleeps 32 ms (as a key wait
    # polls) or 10 ms (as a question polls) at a time: the floor for a
    # program that keeps those polls.
    "$BUILD/bare_loop" 32 &
    POLL32=$!
    "$BUILD/bare_loop" 10 &
    POLL10=$!
    for pair in "32 420" "10 840"; do
        set -- $pair
        PW=$(window_of "bare loop, poll $1 ms")
        if [ -n "$PW" ]; then xdotool windowmove "$PW" 700 "$2"; else note "the $1 ms loop's window did not appear"; fi
    done

    # The tool, in a working folder with the 1 MB Input.txt.
    cp "$INPUT" "$TMP/work/Input.txt"
    (cd "$TMP/work" && exec "$BUILD/tallocalc") &
    PROGRAM=$!
    W=$(window_of "TalloCalc")
    if [ -z "$W" ]; then
        row "Window figures" "failed: the window did not appear" ""
    else
        xdotool mousemove --window "$W" 320 200 windowfocus --sync "$W"
        sleep 1
        read -r intro intro_ticks _ _ intro_x _ < <(measure "$PROGRAM" 3)

        # Presses KEY until the window shows what the conditions say; a
        # press that comes before the program waits for it is lost.
        press_until() {
            local key=$1; shift
            for _ in 1 2 3 4 5 6; do
                xdotool key "$key"
                "$BUILD/x_probe" wait "$W" 1500 "$@" && return 0
            done
            note "never saw: $*"
            return 1
        }
        ok=1
        # The intro ends at a key it takes; the waits after it end at a key
        # that leaves nothing to type (Shift).
        xdotool key space; sleep 0.3
        press_until shift pixel:0:0:0000aa || ok=0                  # the banner, on blue
        sleep 1
        read -r wait wait_ticks wbare wbare_ticks wait_x wpoll < <(measure "$PROGRAM" "$SECONDS_IDLE" "$POLL32")
        press_until shift glyph:4:1 || ok=0                         # the working folder
        sleep 0.3
        # "Base offset$: " alone on a cleared screen.
        press_until shift glyph:1:1 empty:2:1 empty:4:1 empty:1:15 || ok=0
        sleep 1
        read -r blink blink_ticks bbare bbare_ticks blink_x bpoll < <(measure "$PROGRAM" "$SECONDS_IDLE" "$POLL10")

        ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f×", a / b; else print "?" }'; }
        verdict_cpu() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0 && a / b <= 1.25 ? "met" : "MISSED") }'; }
        row "CPU, intro animation (the tool), 3 s" \
            "${intro} % of a core (${intro_ticks} ticks; X server ${intro_x} %)" "—"
        row "CPU, waiting for a key (banner), ${SECONDS_IDLE} s, against a bare SDL loop (poll events, sleep 16 ms) over the same time" \
            "tool ${wait} % (${wait_ticks} ticks), bare loop ${wbare} % (${wbare_ticks} ticks) = $(ratio "$wait" "$wbare"); X server ${wait_x} %; the bare loop with a thread that only sleeps 32 ms at a time ${wpoll} % = $(ratio "$wpoll" "$wbare") the bare loop, and the tool $(ratio "$wait" "$wpoll") that" \
            "≤ 1.25×: $(verdict_cpu "$wait" "$wbare") (against the loop with the 32 ms sleeper: $(verdict_cpu "$wait" "$wpoll"))"
        row "CPU, cursor blinking in a question, ${SECONDS_IDLE} s, against the bare loop over the same time" \
            "tool ${blink} % (${blink_ticks} ticks), bare loop ${bbare} % (${bbare_ticks} ticks) = $(ratio "$blink" "$bbare"); X server ${blink_x} %; the bare loop with a thread that only sleeps 10 ms at a time ${bpoll} % = $(ratio "$bpoll" "$bbare") the bare loop, and the tool $(ratio "$blink" "$bpoll") that" \
            "≤ 1.25×: $(verdict_cpu "$blink" "$bbare") (against the loop with the 10 ms sleeper: $(verdict_cpu "$blink" "$bpoll"))"

        # ---- (d) Key to screen: 20 zeros into the base offset answer --------------
        if [ $ok = 1 ] && "$BUILD/x_probe" latency "$W" 1 15 20 >"$TMP/latency"; then
            read -r lmin lmed lp90 lmax < <(sort -n "$TMP/latency" | awk '{ v[NR] = $1 }
                END { printf "%.1f %.1f %.1f %.1f\n", v[1], (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2,
                      v[int(NR * 0.9 + 0.5)], v[NR] }')
            row "Key to screen, $(wc -l <"$TMP/latency") keys into a question" \
                "median ${lmed} ms (min ${lmin}, 90th percentile ${lp90}, max ${lmax})" \
                "median ≤ 40 ms: $(awk -v m="$lmed" 'BEGIN { print (m <= 40 ? "met" : "MISSED") }')"
        else
            row "Key to screen" "failed" ""
        fi

        # ---- (e) Peak memory with the 1 MB Input.txt, loaded by answering X ------------
        xdotool key --delay 100 Return Return shift+x Return Return Return Return Return
        done_report=0
        for _ in $(seq 600); do
            if [ "$(tail -c 5 "$TMP/work/Game_1.txt" 2>/dev/null | od -An -c | tr -d ' ')" = 'EOF\r\n' ]; then
                done_report=1
                break
            fi
            sleep 0.1
        done
        sleep 0.5
        hwm=$(awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$PROGRAM/status")
        if [ $done_report = 1 ]; then
            row "Peak memory (VmHWM), the tool, $(size_label "$TMP/work/Input.txt") Input.txt loaded by X, report written" \
                "${hwm} MB ($(stat -c %s "$TMP/work/Game_1.txt") bytes of report)" \
                "≤ 40 MB: $(awk -v m="$hwm" 'BEGIN { print (m <= 40 ? "met" : "MISSED") }')"
        else
            row "Peak memory, the tool" "failed: no report within 60 s (VmHWM so far ${hwm} MB)" ""
        fi
        kill -TERM "$PROGRAM"
        wait "$PROGRAM" 2>/dev/null
        PROGRAM=""
    fi
fi

# ---- The batch command against cat, its memory, the game-file run -------------
while IFS= read -r line; do rows+=("$line"); done < <("$ROOT/scripts/bench-batch.sh" "$BUILD")
while IFS= read -r line; do rows+=("$line"); done < <("$ROOT/scripts/bench-tables.sh" "$BUILD")
while IFS= read -r line; do rows+=("$line"); done < <("$ROOT/scripts/bench-patch.sh" "$BUILD")
while IFS= read -r line; do rows+=("$line"); done < <("$ROOT/scripts/bench-scan.sh" "$BUILD")

build_type() {
    local t
    t=$(awk -F= '/^CMAKE_BUILD_TYPE:/ { print $2 }' "$BUILD/CMakeCache.txt")
    echo "${t:-RelWithDebInfo}"
}

# ---- The table --------------------------------------------------------------------
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
    echo "Benchmarks of $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) × ${cpu:-unknown CPU}," \
        "$(uname -sr), build $(basename "$BUILD") ($(build_type))"
    echo
    echo "| Measure | Figure | Goal |"
    echo "|---|---|---|"
    printf '%s\n' "${rows[@]}"
} | tee "$RESULTS"
