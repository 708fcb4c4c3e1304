#!/bin/bash
# The batch command on a machine without SDL: a build folder of its own is
# configured as if SDL, SDL_mixer and X11 were not installed. Configuring
# must leave the window program out and say so; tallocalc-report alone is
# built, runs, links no SDL or X11 library, and none of the sources compiled
# for it read an SDL header. An install then holds the batch command alone.
# Last, the ordinary build's tallocalc-report links no SDL either.
#
# Usage: no_sdl_build_test.sh SOURCE_DIR BUILD_DIR VERSION [MAIN_REPORT_COMMAND]
#
# BUILD_DIR is kept between runs, so that a run after a small change only
# rebuilds what changed. TC_NO_SDL_JOBS sets the build's parallel jobs (1:
# the test suite runs beside it).
set -u
SOURCE=$(cd "$1" && pwd)
BUILD=$2
VERSION=$3
MAIN_REPORT=${4:-}
JOBS=${TC_NO_SDL_JOBS:-1}
GOLDEN="$SOURCE/tests/report/golden/worked_example.txt"

T=$(mktemp -d /tmp/tc-no-sdl-test.XXXXXX)
trap 'rm -rf "$T"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

note() {
    echo "-- $*"
}

# Libraries of the window side that a batch command must not load.
window_libraries() {
    grep -E 'lib(SDL|X11|xcb|asound|pulse)' || true
}

# --- Configure ---------------------------------------------------------------
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
mkdir -p "$BUILD"
cmake -S "$SOURCE" -B "$BUILD" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" \
    -DCMAKE_DISABLE_FIND_PACKAGE_SDL=ON -DCMAKE_DISABLE_FIND_PACKAGE_SDL_mixer=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON >"$T/configure.log" 2>&1 ||
    { cat "$T/configure.log"; fail "configuring without SDL failed"; }
grep -q "the window program tallocalc, its tests and benchmarks are left out" "$T/configure.log" ||
    { cat "$T/configure.log"; fail "configuring without SDL does not say that the window program is left out"; }
note "configured without SDL, SDL_mixer and X11, and said so"

# The window's targets are gone; the batch command's and the model's tests stay.
cmake --build "$BUILD" --target help >"$T/targets.txt" 2>&1 || fail "cannot list the targets"
for target in tallocalc tc_sdl window_tests redraw_bench bare_loop x_probe; do
    grep -qx "\.\.\. $target" "$T/targets.txt" && fail "target $target exists without SDL"
done
for target in tallocalc-report tc_batch tc_console tc_runtime console_tests session_tests batch_tests; do
    grep -qx "\.\.\. $target" "$T/targets.txt" || fail "target $target is missing without SDL"
done
note "no window targets; the batch command, the libraries and their tests are there"

# --- Build the batch command alone -------------------------------------------
cmake --build "$BUILD" --target tallocalc-report tallocalc-report-completions -j "$JOBS" >"$T/build.log" 2>&1 ||
    { tail -n 60 "$T/build.log"; fail "tallocalc-report does not build without SDL"; }
REPORT="$BUILD/tallocalc-report"
[ -x "$REPORT" ] || fail "$REPORT was not built"
note "tallocalc-report built"

out=$("$REPORT" --version 2>&1) || fail "tallocalc-report --version failed: $out"
[ "$out" = "tallocalc-report (TalloCalc) $VERSION" ] || fail "tallocalc-report --version says: $out"
"$REPORT" --base 70000 --strip 8000 --pointers 80128A409F00 -o "$T/Game_1.txt" ||
    fail "tallocalc-report failed on the worked example"
cmp "$T/Game_1.txt" "$GOLDEN" || fail "the worked example's report differs from $GOLDEN"
note "it runs: --version, and the worked example byte for byte"

needed=$(readelf -d "$REPORT" | grep NEEDED)
[ -n "$needed" ] || fail "readelf shows no NEEDED entry at all in $REPORT"
bad=$(echo "$needed" | window_libraries)
[ -z "$bad" ] || fail "tallocalc-report names window libraries: $bad"
bad=$(ldd "$REPORT" | window_libraries)
[ -z "$bad" ] || fail "tallocalc-report loads window libraries: $bad"
note "no SDL or X11 library, named or loaded"

# Every compiled source's dependency file lists the headers it read.
deps=$(find "$BUILD" -name '*.o.d')
[ -n "$deps" ] || fail "no dependency files in $BUILD to check the headers with"
for unit in tc_console.dir/key_translate.cpp tc_console.dir/dialog_box.cpp \
            tc_console.dir/headless_host.cpp tc_runtime.dir/runtime.cpp \
            tc_calc.dir/conversions.cpp tc_report.dir/file_ops.cpp tc_batch.dir/typed_round.cpp; do
    echo "$deps" | grep -q "/$unit.o.d$" || fail "$unit was not compiled for tallocalc-report"
done
readers=$(echo "$deps" | xargs grep -l '/SDL/' || true)
[ -z "$readers" ] || fail "compiled with SDL headers: $readers"
note "no source compiled for it reads an SDL header"

# --- Install -----------------------------------------------------------------
DESTDIR="$T/root" cmake --install "$BUILD" --prefix /usr >"$T/install.log" 2>&1 ||
    { cat "$T/install.log"; fail "cmake --install failed without the window program"; }
installed=$(cd "$T/root" && find . -type f | sed 's|^\./||' | sort)
expected="usr/bin/tallocalc-report
usr/share/bash-completion/completions/tallocalc-report
usr/share/doc/tallocalc/LICENSE
usr/share/fish/vendor_completions.d/tallocalc-report.fish
usr/share/man/man1/tallocalc-report.1
usr/share/zsh/site-functions/_tallocalc-report"
[ "$installed" = "$expected" ] ||
    fail "installed without the window program:
$installed
expected:
$expected"
note "install: the batch command, its manual page and the licence, nothing of the window"

# --- The ordinary build ------------------------------------------------------
if [ -n "$MAIN_REPORT" ]; then
    bad=$(ldd "$MAIN_REPORT" | window_libraries)
    [ -z "$bad" ] || fail "$MAIN_REPORT, built beside the window program, loads: $bad"
    note "the ordinary build's tallocalc-report loads no SDL or X11 library either"
fi
echo "PASS"
