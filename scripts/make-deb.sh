#!/bin/sh
# Builds the Debian package of a build folder with CPack and prints its
# path. CPack installs the build into a staging folder of its own, which
# rewrites the build's install_manifest.txt; the manifest is put back, so
# that `make uninstall` still removes what `make install` installed.
#
#   scripts/make-deb.sh [BUILD [OUTPUT-FOLDER]]     (OUTPUT-FOLDER: BUILD)
set -eu
BUILD=$(cd "${1:-build}" && pwd)
OUT=${2:-$BUILD}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
MANIFEST="$BUILD/install_manifest.txt"
SAVED=$(mktemp)
LOG=$(mktemp)
had_manifest=0
if [ -f "$MANIFEST" ]; then
    cp "$MANIFEST" "$SAVED"
    had_manifest=1
fi
restore() {
    if [ "$had_manifest" = 1 ]; then cp "$SAVED" "$MANIFEST"; else rm -f "$MANIFEST"; fi
    rm -f "$SAVED" "$LOG"
}
trap restore EXIT
trap 'exit 1' INT TERM HUP

if ! (cd "$BUILD" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$OUT") >"$LOG" 2>&1; then
    cat "$LOG" >&2
    echo "make-deb: cpack failed" >&2
    exit 1
fi
package=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$LOG")
[ -f "$package" ] || { cat "$LOG" >&2; echo "make-deb: no package in $OUT" >&2; exit 1; }
rm -rf "$OUT/_CPack_Packages"
echo "$package"
