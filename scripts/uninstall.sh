#!/bin/sh
# Removes what `make install` installed from a build folder: every file that
# the folder's install_manifest.txt lists, below DESTDIR when one is given.
#
# Usage: scripts/uninstall.sh [BUILD [DESTDIR]]     (DESTDIR also from the
# environment; BUILD defaults to build)
set -eu
BUILD=${1:-build}
DESTDIR=${2:-${DESTDIR:-}}
MANIFEST="$BUILD/install_manifest.txt"
if [ ! -f "$MANIFEST" ]; then
    echo "uninstall: $MANIFEST not found: nothing was installed from $BUILD" >&2
    exit 1
fi
removed=0
missing=0
# The manifest's last line has no line end of its own.
while IFS= read -r path || [ -n "$path" ]; do
    [ -n "$path" ] || continue
    target="$DESTDIR$path"
    if [ -f "$target" ] || [ -L "$target" ]; then
        rm -f -- "$target"
        echo "-- Removed: $target"
        removed=$((removed + 1))
    else
        echo "-- Not installed: $target"
        missing=$((missing + 1))
    fi
done < "$MANIFEST"
echo "uninstall: $removed removed, $missing not found"
