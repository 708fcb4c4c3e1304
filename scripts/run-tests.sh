#!/bin/sh
# Runs every test of a build folder, the real-window ones included; then,
# unless SANITIZE=no, the whole suite again under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer (build-asan,
# build-tsan beside the source).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
(cd "$BUILD" && ctest --output-on-failure -j "$(nproc)")
if [ "${SANITIZE:-yes}" != no ]; then
    "$ROOT/scripts/check-sanitize.sh" all
fi
