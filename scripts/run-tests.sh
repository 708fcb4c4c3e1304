#!/bin/sh
# Runs the tests of a build folder. "test": the unit tests, the real-window
# tests and the install tests, but not those labelled rebuild (they build
# the project again or make a package: the fuzz build with its short runs,
# the build without SDL, the .deb). "check": every test, those included,
# then the whole suite again under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer (build-asan,
# build-tsan beside the source).
#
#   scripts/run-tests.sh [BUILD-FOLDER] [test|check]
#
# Ends with the total time, counted from TC_STARTED (seconds since the
# epoch; make sets it when it starts, so installing and building count)
# or else from its own start.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
WHAT=${2:-test}
START=${TC_STARTED:-$(date +%s)}

case "$WHAT" in
    test|check) ;;
    *) echo "usage: $0 [BUILD-FOLDER] [test|check]" >&2; exit 2 ;;
esac

skip=""
[ "$WHAT" = test ] && skip="-LE rebuild"
# Twice as many tests as processors: most of them wait on a window, an X
# server or a child program, and would leave the processors idle half the time.
(cd "$BUILD" && ctest --output-on-failure -j "$(($(nproc) * 2))" $skip)
rc=$?
if [ $rc -eq 0 ] && [ "$WHAT" = check ]; then
    "$ROOT/scripts/check-sanitize.sh" all
    rc=$?
fi

took=$(($(date +%s) - START))
verdict=passed
[ $rc -eq 0 ] || verdict=FAILED
printf 'make %s %s; total time %d min %02d s (installing and building included)\n' \
    "$WHAT" "$verdict" $((took / 60)) $((took % 60))
exit $rc
