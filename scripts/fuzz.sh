#!/bin/bash
# libFuzzer runs of the targets in fuzz/, built with clang (ASan and UBSan
# too) in build-fuzz.
#
#   scripts/fuzz.sh build               configure and build build-fuzz
#   scripts/fuzz.sh short [TARGET...]   each target for FUZZ_SECONDS (default 5)
#   scripts/fuzz.sh long [TARGET...]    each target for FUZZ_RUNS executions
#                                       (default 10 million), FUZZ_JOBS targets
#                                       at a time, each in FUZZ_WORKERS processes
#
# Short runs start from the seed corpus and keep nothing; long runs grow a
# corpus of their own in build-fuzz/corpus/. A crash leaves its input in
# build-fuzz/artifacts/TARGET/ and fails the run. Exit 77: no clang here.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-fuzz"
MODE=${1:-}
[ $# -gt 0 ] && shift
# The slowest first, so that long runs side by side end close together.
ALL="table_scan line_editor read_field fast_report answer_validator hex_to_long batch_options strict_pointers rom_file entry_table operand_index run_splitter ips_reader bps_reader patch_writers"
TARGETS=${*:-$ALL}

usage() {
    echo "usage: $0 build | short [TARGET...] | long [TARGET...]" >&2
    exit 2
}
case "$MODE" in build|short|long) ;; *) usage ;; esac
for t in $TARGETS; do
    case " $ALL " in *" $t "*) ;; *) echo "unknown target '$t' (targets: $ALL)" >&2; exit 2 ;; esac
done

CXX=${FUZZ_CXX:-clang++}
if ! command -v "$CXX" >/dev/null 2>&1; then
    echo "$CXX not found: no fuzzing here (scripts/install-deps.sh installs it)" >&2
    exit 77
fi

# One build at a time, whoever asks (tests run in parallel).
build() {
    mkdir -p "$BUILD"
    (
        flock 9
        # -O2 for speed; the screen-copy loops are left out of the coverage
        # tracing (see fuzz/coverage_ignore.txt).
        flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
        ignore="$ROOT/fuzz/coverage_ignore.txt"
        flags="$flags -fno-omit-frame-pointer -fsanitize-coverage-ignorelist=$ignore"
        # A changed list must rebuild everything: its digest is part of the flags.
        flags="$flags -DTC_COVERAGE_IGNORE=$(md5sum "$ignore" | cut -c1-12)"
        cmake -S "$ROOT" -B "$BUILD" -DCMAKE_CXX_COMPILER="$CXX" \
            -DTALLOCALC_FUZZ=ON -DTALLOCALC_TESTS=OFF \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
            -DCMAKE_CXX_FLAGS="$flags" >"$BUILD/configure.log" 2>&1 ||
            { cat "$BUILD/configure.log"; exit 1; }
        cmake --build "$BUILD" --target fuzz_targets -j "$(nproc)" >"$BUILD/build.log" 2>&1 ||
            { cat "$BUILD/build.log"; exit 1; }
    ) 9>"$BUILD/.lock"
}

# Flags of a target beyond the common ones.
flags_of() {
    case "$1" in
        answer_validator) echo "-max_len=260" ;;
        line_editor) echo "-max_len=160" ;;
        read_field) echo "-max_len=4096" ;;
        batch_options) echo "-max_len=512" ;;
        rom_file) echo "-max_len=2048" ;;
        entry_table) echo "-max_len=1024" ;;
        table_scan) echo "-max_len=320" ;;
        operand_index) echo "-max_len=4096" ;;
        run_splitter) echo "-max_len=2048" ;;
        strict_pointers) echo "-max_len=256" ;;
        fast_report) echo "-max_len=1100" ;;
        ips_reader | bps_reader | patch_writers) echo "-max_len=2048" ;;
        *) echo "-max_len=256" ;;
    esac
}

# run TARGET CORPUS-DIR WORKERS LIMIT-FLAG: a libFuzzer run, in WORKERS
# processes side by side that share the corpus; prints a summary line.
run() {
    local t=$1 corpus=$2 workers=$3 limit=$4
    local bin="$BUILD/fuzz_$t" art="$BUILD/artifacts/$t"
    mkdir -p "$art" "$BUILD/logs"
    local dict=""
    [ -f "$ROOT/fuzz/$t.dict" ] && dict="-dict=$ROOT/fuzz/$t.dict"
    local start end rc=0 w logs=() pids=()
    start=$(date +%s)
    for ((w = 0; w < workers; w++)); do
        # Runs from several test builds may overlap: every run logs apart.
        logs+=("$(mktemp "$BUILD/logs/$t.XXXXXX")")
        # shellcheck disable=SC2046
        ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1" \
        "$bin" $limit $(flags_of "$t") $dict -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$art/" "$corpus" "$ROOT/fuzz/corpus/$t" >"${logs[w]}" 2>&1 &
        pids+=($!)
    done
    for ((w = 0; w < workers; w++)); do
        wait "${pids[w]}" || rc=$?
    done
    end=$(date +%s)
    local execs
    execs=$(cat "${logs[@]}" | sed -n 's/^stat::number_of_executed_units: *//p' |
        awk '{ s += $1 } END { print s + 0 }')
    local crashes
    crashes=$(find "$art" -type f | wc -l)
    printf '%-18s %12s execs %7d s  %d process(es)  exit %d  %d crash files\n' "$t" "$execs" \
        $((end - start)) "$workers" "$rc" "$crashes"
    if [ "$rc" -ne 0 ]; then
        for log in "${logs[@]}"; do tail -60 "$log"; done
        return 1
    fi
    [ "$MODE" = short ] && rm -f "${logs[@]}"
    return 0
}

build || exit 1
[ "$MODE" = build ] && exit 0

status=0
if [ "$MODE" = short ]; then
    for t in $TARGETS; do
        work=$(mktemp -d)
        run "$t" "$work" 1 "-max_total_time=${FUZZ_SECONDS:-5}" || status=1
        rm -rf "$work"
    done
    exit $status
fi

# Long runs, FUZZ_JOBS at a time.
jobs_max=${FUZZ_JOBS:-$(nproc)}
runs=${FUZZ_RUNS:-10000000}
workers=${FUZZ_WORKERS:-1}
mkdir -p "$BUILD/logs"
summary=$(mktemp "$BUILD/logs/long-summary.XXXXXX")
pids=()
for t in $TARGETS; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n; done
    mkdir -p "$BUILD/corpus/$t"
    ( run "$t" "$BUILD/corpus/$t" "$workers" "-runs=$((runs / workers))" >>"$summary" ) &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
cat "$summary"
exit $status
