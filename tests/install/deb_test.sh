#!/bin/bash
# The Debian package as `make deb` builds it: its files and dependencies,
# lintian's verdict, then installed with dpkg: both programs run from
# /usr/bin, the shells find the completions, and dpkg -r leaves the system
# as it was. Skipped (77) when not root, without dpkg, or when a tallocalc
# is already installed there, which this test must not replace.
#
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -u
BUILD=$(cd "$1" && pwd)
SOURCE=$(cd "$2" && pwd)
PROGRAMS="/usr/bin/tallocalc /usr/bin/tallocalc-report"

skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
for tool in dpkg dpkg-deb dpkg-query; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
installed() { dpkg-query -W -f='${Status}' tallocalc 2>/dev/null | grep -q ' installed$'; }
installed && skip "the package tallocalc is installed already"
for p in $PROGRAMS; do
    [ -e "$p" ] && skip "$p exists already"
done

T=$(mktemp -d /tmp/tc-deb-test.XXXXXX)
INSTALLED=0
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

# dpkg waits for no one: while apt or another dpkg holds the lock, try again.
dpkg_locked() {
    local out rc
    for _ in $(seq 120); do
        out=$(dpkg "$@" 2>&1)
        rc=$?
        case $out in *"lock"*) [ $rc -ne 0 ] && { sleep 5; continue; } ;; esac
        echo "$out"
        return $rc
    done
    echo "$out"
    return 1
}
cleanup() {
    if [ "$INSTALLED" = 1 ]; then dpkg_locked -r tallocalc >/dev/null; fi
    rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# --- Build --------------------------------------------------------------------
DEB=$("$SOURCE/scripts/make-deb.sh" "$BUILD" "$T/pkg") || fail "scripts/make-deb.sh failed"
note "built $(basename "$DEB")"
version=$(dpkg-deb -f "$DEB" Version)
[ "$(dpkg-deb -f "$DEB" Package)" = tallocalc ] || fail "the package is not named tallocalc"

# --- Contents -----------------------------------------------------------------
expected="usr/bin/tallocalc
usr/bin/tallocalc-report
usr/share/applications/tallocalc.desktop
usr/share/man/man1/tallocalc.1.gz
usr/share/man/man1/tallocalc-report.1.gz
usr/share/doc/tallocalc/copyright
usr/share/doc/tallocalc/changelog.gz
usr/share/bash-completion/completions/tallocalc-report
usr/share/zsh/vendor-completions/_tallocalc-report
usr/share/fish/vendor_completions.d/tallocalc-report.fish"
for size in 16 32 48 64 128 256; do
    expected="$expected
usr/share/icons/hicolor/${size}x${size}/apps/tallocalc.png"
done
dpkg-deb --fsys-tarfile "$DEB" | tar -t | grep -v '/$' | sed 's|^\./||' | sort >"$T/files"
diff <(sort <<<"$expected") "$T/files" >"$T/files.diff" ||
    fail "the package's files differ from the expected (< missing, > extra): $(cat "$T/files.diff")"
mkdir "$T/tree"
dpkg-deb -x "$DEB" "$T/tree"
for f in man1/tallocalc.1.gz man1/tallocalc-report.1.gz; do
    gzip -t "$T/tree/usr/share/man/$f" || fail "$f is not gzip"
done
zcat "$T/tree/usr/share/doc/tallocalc/changelog.gz" | head -1 | grep -q "^tallocalc ($version) " ||
    fail "changelog.gz does not start with version $version"
cmp -s "$T/tree/usr/share/doc/tallocalc/copyright" "$SOURCE/LICENSE" ||
    fail "the copyright file is not the project's LICENSE"
for p in tallocalc tallocalc-report; do
    file "$T/tree/usr/bin/$p" | grep -q ', stripped' || fail "/usr/bin/$p is not stripped"
done
# dpkg-shlibdeps found what the programs link against.
depends=$(dpkg-deb -f "$DEB" Depends)
for lib in libc6 libsdl1.2debian libsdl-mixer1.2 libx11-6; do
    grep -q "\\b$lib\\b" <<<"$depends" || fail "Depends has no $lib: $depends"
done
note "files, man pages, changelog, copyright and Depends: ok"

# --- lintian ------------------------------------------------------------------
if command -v lintian >/dev/null; then
    lintian "$DEB" >"$T/lintian" 2>&1
    grep '^W: ' "$T/lintian" | sed 's/^/-- lintian warning: /'
    errors=$(grep '^E: ' "$T/lintian")
    [ -z "$errors" ] || fail "lintian reports errors: $errors"
    note "lintian: no errors"
else
    note "SKIPPED lintian: not installed (scripts/install-deps.sh installs it)"
fi

# --- Install and run ----------------------------------------------------------
INSTALLED=1
out=$(dpkg_locked -i "$DEB") || fail "dpkg -i: $out"
installed || fail "dpkg -i left tallocalc not installed"
note "installed with dpkg -i"

out=$(/usr/bin/tallocalc-report --version 2>&1) || fail "tallocalc-report --version: exit $?: $out"
[ "$out" = "tallocalc-report (TalloCalc) $version" ] || fail "tallocalc-report --version: $out"
note "/usr/bin/tallocalc-report --version: $out"

# The window program, as a user (root could write stderr.txt into
# /usr/bin) without a display. It takes no options: it starts, and stops
# for want of a display, which shows that its libraries load.
out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups \
          env -i PATH=/usr/bin:/bin /usr/bin/tallocalc --version 2>&1)
rc=$?
if [ $rc = 0 ] && grep -q "$version" <<<"$out"; then
    note "/usr/bin/tallocalc --version: $out"
elif [ $rc = 100 ] && grep -q '^Unable to init SDL' <<<"$out"; then
    note "/usr/bin/tallocalc has no --version; without a display it ends with 100: $out"
else
    fail "/usr/bin/tallocalc --version: exit $rc: $out"
fi
for f in stderr.txt stdout.txt; do
    [ -e "/usr/bin/$f" ] && fail "/usr/bin/$f appeared"
done

# The shells find the completions where the package put them.
if [ -f /usr/share/bash-completion/bash_completion ]; then
    env -u XDG_DATA_DIRS bash --norc -c '. /usr/share/bash-completion/bash_completion
        __load_completion tallocalc-report && complete -p tallocalc-report' >"$T/bash" 2>&1 ||
        fail "bash-completion does not load the installed completion: $(cat "$T/bash")"
fi
if command -v zsh >/dev/null; then
    found=$(HOME="$T" zsh -fc 'autoload -Uz compinit; compinit -u -D; print -r -- ${_comps[tallocalc-report]}')
    [ "$found" = _tallocalc-report ] || fail "zsh's compinit does not find _tallocalc-report: '$found'"
fi
if command -v fish >/dev/null; then
    found=$(env -u XDG_DATA_DIRS HOME="$T" XDG_CONFIG_HOME="$T/config" XDG_DATA_HOME="$T/data" \
            fish -c 'complete -C "tallocalc-report --for"' | cut -f1)
    [ "$found" = --format ] || fail "fish does not complete --for to --format: '$found'"
fi
note "bash, zsh and fish find the installed completions"

# --- Remove -------------------------------------------------------------------
out=$(dpkg_locked -r tallocalc) || fail "dpkg -r: $out"
INSTALLED=0
status=$(dpkg-query -W -f='${Status}' tallocalc 2>/dev/null)
case $status in
    "" | *not-installed) ;;
    *) fail "after dpkg -r, dpkg still knows tallocalc: $status" ;;
esac
while read -r f; do
    [ -e "/$f" ] && fail "/$f is still there after dpkg -r"
done <"$T/files"
note "dpkg -r removed every file"
echo "PASS"
