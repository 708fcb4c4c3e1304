#!/bin/sh
# Builds the project under AddressSanitizer with UndefinedBehaviorSanitizer
# (build-asan) and under ThreadSanitizer (build-tsan) and runs the whole test
# suite in each, the real-window tests included. Every report, whether from
# a test program or from a program a test starts, is collected in the
# build's sanitizer-logs/ and fails the run.
#
#   scripts/check-sanitize.sh [asan|tsan|all]
#
# CXX picks the compiler (default g++, which the packaged GoogleTest is built
# with); JOBS the parallelism (default: every processor).
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WHICH=${1:-all}
CXX=${CXX:-g++}
JOBS=${JOBS:-$(nproc)}
SUPP="$ROOT/scripts/sanitize"

case "$WHICH" in
    asan|tsan|all) ;;
    *) echo "usage: $0 [asan|tsan|all]" >&2; exit 2 ;;
esac

failed=""
summary=""

# half NAME SANITIZE
half() {
    name=$1
    build="$ROOT/build-$name"
    logs="$build/sanitizer-logs"
    start=$(date +%s)
    echo "== $name: configure and build in $build"
    # -O1 keeps the reports' stacks readable and the suite fast enough.
    if ! cmake -S "$ROOT" -B "$build" -DCMAKE_CXX_COMPILER="$CXX" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
            -DTALLOCALC_SANITIZE="$2" >/dev/null ||
       ! cmake --build "$build" -j "$JOBS"; then
        failed="$failed $name(build)"
        summary="$summary
$name: build failed"
        return
    fi
    rm -rf "$logs"
    mkdir -p "$logs"
    echo "== $name: tests"
    # Reports go to files so that none is lost when a program under test
    # sends its standard error elsewhere; pid-suffixed by the runtime.
    common="log_path=$logs/report:halt_on_error=1:print_summary=1"
    # ThreadSanitizer's memory layout does not fit a kernel that randomises
    # mappings over more than 28 bits; without randomisation it does.
    runner=""
    bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)
    if [ "$2" = thread ] && [ "$bits" -gt 28 ]; then
        runner="setarch $(uname -m) -R"
        echo "== $name: mmap_rnd_bits is $bits, running without address randomisation"
    fi
    (
        cd "$build" &&
        ASAN_OPTIONS="$common:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1" \
        LSAN_OPTIONS="print_suppressions=0" \
        UBSAN_OPTIONS="$common:print_stacktrace=1" \
        TSAN_OPTIONS="$common:second_deadlock_stack=1:suppressions=$SUPP/tsan.supp:print_suppressions=0" \
        $runner ctest --output-on-failure -j "$JOBS" --timeout 900
    )
    rc=$?
    end=$(date +%s)
    reports=$(find "$logs" -type f -size +0 | sort)
    if [ -n "$reports" ]; then
        echo "== $name: sanitizer reports"
        for r in $reports; do
            echo "---- $r"
            cat "$r"
        done
    fi
    verdict=clean
    if [ $rc -ne 0 ] || [ -n "$reports" ]; then
        verdict="FAILED (ctest exit $rc, $(echo "$reports" | grep -c . ) report files)"
        failed="$failed $name"
    fi
    summary="$summary
$name: $verdict, $((end - start)) s wall (build and tests)"
}


[ "$WHICH" = asan ] || [ "$WHICH" = all ] && half asan address
[ "$WHICH" = tsan ] || [ "$WHICH" = all ] && half tsan thread

echo "== summary$summary"
[ -z "$failed" ] || { echo "failed:$failed" >&2; exit 1; }
exit 0
