#!/bin/sh
# Runs every test of a build folder, the real-window ones included.
set -e
BUILD=${1:-build}
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)"
