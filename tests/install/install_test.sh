#!/bin/bash
# Installs a build into a temporary DESTDIR and checks what a user gets:
# the files and their places, the desktop entry, the manual pages, the
# installed tallocalc-report on the worked example, and the installed
# tallocalc started under Xvfb by a user who cannot write its folder, driven
# through one round, its report compared byte for byte, then ended by
# SIGTERM with exit code 0. Last, scripts/uninstall.sh removes it all again.
#
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -u

BUILD=$(cd "$1" && pwd)
SOURCE=$(cd "$2" && pwd)
GOLDEN="$SOURCE/tests/report/golden/worked_example.txt"

T=$(mktemp -d /tmp/tc-install-test.XXXXXX)
ROOT="$T/root"
WORK="$T/work"
MANIFEST="$BUILD/install_manifest.txt"
XVFB_PID=
PROGRAM_PID=

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

note() {
    echo "-- $*"
}

cleanup() {
    if [ -n "$PROGRAM_PID" ] && kill -0 "$PROGRAM_PID" 2>/dev/null; then
        kill -KILL "$PROGRAM_PID" 2>/dev/null
        wait "$PROGRAM_PID" 2>/dev/null
    fi
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    # Installing here must not change what `make uninstall` removes later.
    if [ -f "$T/manifest.saved" ]; then
        cp "$T/manifest.saved" "$MANIFEST"
    else
        rm -f "$MANIFEST"
    fi
    chmod -R u+w "$T" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

[ -f "$MANIFEST" ] && cp "$MANIFEST" "$T/manifest.saved"

# --- Install -----------------------------------------------------------------
DESTDIR="$ROOT" cmake --install "$BUILD" --prefix /usr >"$T/install.log" 2>&1 ||
    { cat "$T/install.log"; fail "cmake --install failed"; }

expected="usr/bin/tallocalc
usr/bin/tallocalc-report
usr/share/applications/tallocalc.desktop
usr/share/man/man1/tallocalc.1
usr/share/man/man1/tallocalc-report.1
usr/share/doc/tallocalc/LICENSE
usr/share/bash-completion/completions/tallocalc-report
usr/share/zsh/site-functions/_tallocalc-report
usr/share/fish/vendor_completions.d/tallocalc-report.fish"
for size in 16 32 48 64 128 256; do
    expected="$expected
usr/share/icons/hicolor/${size}x${size}/apps/tallocalc.png"
done
for f in $expected; do
    [ -f "$ROOT/$f" ] || fail "not installed: /$f"
done
for f in tallocalc tallocalc-report; do
    [ -x "$ROOT/usr/bin/$f" ] || fail "/usr/bin/$f is not executable"
done
# Nothing else, and nothing outside the prefix.
extra=$(cd "$ROOT" && find . -type f | sed 's|^\./||' | sort |
        comm -23 - <(echo "$expected" | sort))
[ -z "$extra" ] || fail "installed but not expected: $extra"
note "installed files: ok"

# Each icon is a PNG of the size its folder names.
for size in 16 32 48 64 128 256; do
    png="$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/tallocalc.png"
    header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
    [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    [ "${header:24:8}" = 49484452 ] || fail "$png: no IHDR chunk first"
    width=$((16#${header:32:8}))
    height=$((16#${header:40:8}))
    [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
        fail "$png is ${width}x${height}, not ${size}x${size}"
done
note "icons: ok"

# --- Desktop entry -----------------------------------------------------------
desktop="$ROOT/usr/share/applications/tallocalc.desktop"
if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate complains: $out"
    note "desktop-file-validate: ok"
else
    note "SKIPPED desktop-file-validate: desktop-file-utils is not installed"
fi
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "$ROOT/usr/bin/$exec_name" ] || fail "Exec=$exec_name names no installed program"
[ -f "$ROOT/usr/share/icons/hicolor/48x48/apps/$icon_name.png" ] ||
    fail "Icon=$icon_name names no installed icon"

# --- Manual pages ------------------------------------------------------------
for page in tallocalc tallocalc-report; do
    file="$ROOT/usr/share/man/man1/$page.1"
    if command -v man >/dev/null; then
        warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >"$T/$page.txt")
    elif command -v groff >/dev/null; then
        warnings=$(groff -man -ww -Tutf8 "$file" 2>&1 >"$T/$page.txt")
    else
        note "SKIPPED manual page check: neither man nor groff is installed"
        break
    fi
    [ -z "$warnings" ] || fail "$page.1 renders with warnings: $warnings"
    grep -q "^NAME" "$T/$page.txt" || fail "$page.1 renders without a NAME section"
    note "$page.1 renders without warnings"
done

# --- The installed batch command on the worked example -----------------------
mkdir -p "$WORK"
"$ROOT/usr/bin/tallocalc-report" --base 70000 --strip 8000 --pointers 80128A409F00 \
    -o "$WORK/batch.txt" 2>"$T/batch.err"
rc=$?
[ "$rc" = 0 ] || { cat "$T/batch.err"; fail "tallocalc-report exited with $rc"; }
[ -s "$T/batch.err" ] && { cat "$T/batch.err"; fail "tallocalc-report wrote to stderr"; }
cmp "$WORK/batch.txt" "$GOLDEN" || fail "tallocalc-report: report differs from $GOLDEN"
rm -f "$WORK/batch.txt"
note "installed tallocalc-report: worked example byte for byte"

# --- The installed window tool, run by a user who cannot write /usr/bin ------
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

# A display of our own, from :70 up; a number another process takes first
# only moves us on.
for n in $(seq 70 89); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    rm -f "$T/xvfb.ready"
    Xvfb ":$n" -nolisten tcp -noreset -screen 0 1024x768x24 -displayfd 3 \
        3>"$T/xvfb.ready" 2>"$T/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$T/xvfb.ready" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ -s "$T/xvfb.ready" ]; then
        export DISPLAY=":$n"
        break
    fi
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
done
[ -n "$XVFB_PID" ] || fail "could not start Xvfb on any display from :70 to :89"
note "Xvfb on $DISPLAY"

chmod 755 "$T" "$ROOT"
if [ "$(id -u)" = 0 ]; then
    # root writes anywhere; an ordinary user must not be able to.
    chown nobody:nogroup "$WORK"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    user=nobody
else
    chmod a-w "$ROOT/usr/bin"
    as_user=()
    user=$(id -un)
fi
(
    cd "$WORK" &&
    exec "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$WORK" DISPLAY="$DISPLAY" \
        "$ROOT/usr/bin/tallocalc"
) >"$T/program.out" 2>"$T/program.err" &
PROGRAM_PID=$!

show_program_output() {
    echo "--- program stderr:" >&2
    cat "$T/program.err" >&2
}

wid=$(timeout 30 xdotool search --sync --name '^TalloCalc 2\.0$' 2>/dev/null | head -n 1)
[ -n "$wid" ] || { show_program_output; fail "no window titled 'TalloCalc 2.0' within 30 s"; }
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 640 ] && [ "$HEIGHT" = 400 ] || fail "window is ${WIDTH}x${HEIGHT}, not 640x400"
note "installed tallocalc, run as $user, shows its 640x400 window"

# Under bare Xvfb keys go to the window under the pointer.
xdotool windowfocus --sync "$wid"
xdotool mousemove --window "$wid" 320 200

# screen_shows ROW TEXT: the window's row starts with TEXT.
screen_shows() {
    "$BUILD/window_text" "$wid" 2>/dev/null | sed -n "$1p" | grep -qF -- "$2"
}
# press_until KEY ROW TEXT: presses KEY, now and then, until the screen
# shows it; patience for a busy machine, not a measure of speed.
press_until() {
    for _ in $(seq 150); do
        screen_shows "$2" "$3" && return 0
        xdotool key "$1"
        sleep 0.2
    done
    show_program_output
    fail "the window never showed '$3' on row $2: $("$BUILD/window_text" "$wid")"
}
# One key ends the intro. Shift alone puts nothing into the keyboard buffer
# but ends a wait, so it carries the run past the banner, the folder row
# and the start of the round, whenever it comes; spare ones are ignored.
xdotool key space
press_until Shift_L 1 'Base offset$:'
# Typed keys wait in the keyboard buffer until a question takes them.
xdotool type --delay 80 70000
xdotool key Return
xdotool type --delay 80 8000
xdotool key Return
xdotool type --delay 80 80128A409F00
xdotool key --delay 80 Return 0 Return 0 Return 0 Return 0 Return

report="$WORK/Game_1.txt"
for _ in $(seq 200); do
    [ -f "$report" ] && [ "$(stat -c %s "$report")" -ge 320 ] && break
    kill -0 "$PROGRAM_PID" 2>/dev/null || break
    sleep 0.1
done
[ -f "$report" ] || { show_program_output; fail "the round wrote no Game_1.txt into $WORK"; }
cmp "$report" "$GOLDEN" || fail "Game_1.txt of the round differs from $GOLDEN"
note "a round in the installed program writes the worked example's report"

kill -TERM "$PROGRAM_PID"
for _ in $(seq 150); do
    kill -0 "$PROGRAM_PID" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$PROGRAM_PID" 2>/dev/null && fail "tallocalc still runs 15 s after SIGTERM"
wait "$PROGRAM_PID"
rc=$?
PROGRAM_PID=
[ "$rc" = 0 ] || { show_program_output; fail "tallocalc ended with exit code $rc after SIGTERM"; }
for f in stderr.txt stdout.txt; do
    [ -e "$ROOT/usr/bin/$f" ] && fail "$f appeared in the installed bin folder"
done
note "SIGTERM ends it with exit code 0"

# --- Uninstall ---------------------------------------------------------------
chmod u+w "$ROOT/usr/bin"
"$SOURCE/scripts/uninstall.sh" "$BUILD" "$ROOT" >"$T/uninstall.log" 2>&1 ||
    { cat "$T/uninstall.log"; fail "scripts/uninstall.sh failed"; }
left=$(find "$ROOT" -type f)
[ -z "$left" ] || fail "left after uninstall: $left"
note "scripts/uninstall.sh removes every installed file"
echo "PASS"
