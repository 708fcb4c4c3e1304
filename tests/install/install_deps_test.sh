#!/bin/bash
# scripts/install-deps.sh against a make-believe apt whose archive holds
# newer versions of 25 installed packages and 200 packages not installed,
# some of the project's list among them. The script must resolve once: one
# update, one install naming exactly the missing packages, no pinning or
# per-package queries; and with nothing missing, touch apt not at all.
#
# Usage: install_deps_test.sh SOURCE_DIR
set -u
SOURCE=$(cd "$1" && pwd)
T=$(mktemp -d /tmp/tc-deps-test.XXXXXX)
trap 'rm -rf "$T"' EXIT
FAILS=0
fail() { echo "FAIL: $*" >&2; FAILS=$((FAILS + 1)); }

# The project's list, as the script declares it.
lists() {
    sed -n "/^$1=\"/,/\"\$/p" "$SOURCE/scripts/install-deps.sh" | tr -d '"' |
        sed "s/^$1=//" | tr -s ' \n' '\n' | grep .
}
TEST_LIST=$(lists PACKAGES)
MORE_LIST=$(lists MORE_PACKAGES)
LIST="$TEST_LIST
$MORE_LIST"
[ "$(echo "$LIST" | wc -l)" -gt 5 ] || fail "could not read the package list: $LIST"

mkdir -p "$T/bin"
# Every stand-in logs its call, one line each, to $LOG.
cat >"$T/bin/dpkg-query" <<'EOF'
#!/bin/bash
echo "dpkg-query $*" >>"$LOG"
names=()
for a; do case "$a" in -*) ;; *) names+=("$a") ;; esac; done
rc=0
for n in "${names[@]}"; do
    if grep -qx "$n" "$ARCHIVE/installed"; then
        echo "$n install ok installed"
    elif grep -qx "$n" "$ARCHIVE/removed"; then
        echo "$n deinstall ok config-files"
    else
        echo "dpkg-query: no packages found matching $n" >&2; rc=1
    fi
done
exit $rc
EOF
cat >"$T/bin/apt-cache" <<'EOF'
#!/bin/bash
echo "apt-cache $*" >>"$LOG"
sleep "${SLOW:-0}"
EOF
# apt-get install refuses a name the archive does not hold, records what it
# installs, and pulls in the upgrades the new packages need (apt decides).
cat >"$T/bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$LOG"
sleep "${SLOW:-0}"
names=(); verb=""
for a; do
    case "$a" in
        -*) ;;
        update|install|upgrade|dist-upgrade) verb=$a ;;
        *) names+=("$a") ;;
    esac
done
[ "$verb" = install ] || exit 0
for n in "${names[@]}"; do
    grep -qx "$n" "$ARCHIVE/new" || { echo "E: Unable to locate package $n" >&2; exit 100; }
done
for n in "${names[@]}"; do echo "$n" >>"$ARCHIVE/installed"; done
cat "$ARCHIVE/upgrades" >>"$ARCHIVE/upgraded"
EOF
printf '#!/bin/sh\necho 0\n' >"$T/bin/id"
chmod +x "$T/bin/"*

# archive NAME MISSING...: installed are the list but MISSING, 25 packages
# with upgrades waiting, and the archive holds 200 new packages, MISSING
# among them. One missing package was installed once (config files left).
archive() {
    local a="$T/$1"
    shift
    mkdir -p "$a"
    : >"$a/installed"; : >"$a/upgraded"; : >"$a/removed"
    for p in $LIST; do
        case " $* " in *" $p "*) ;; *) echo "$p" >>"$a/installed" ;; esac
    done
    for k in $(seq 1 25); do echo "libupgrade$k"; done >"$a/upgrades"
    cat "$a/upgrades" >>"$a/installed"
    { for p in "$@"; do echo "$p"; done; for k in $(seq 1 $((200 - $#))); do echo "libnew$k"; done; } >"$a/new"
    [ $# -gt 0 ] && echo "$1" >"$a/removed"
    echo "$a"
}

# run NAME [WHAT]: the script with the stand-ins first on PATH.
run() {
    export LOG="$T/$1.log"
    : >"$LOG"
    PATH="$T/bin:$PATH" sh "$SOURCE/scripts/install-deps.sh" ${2:-} >"$T/$1.out" 2>&1
}

# Three of the list missing.
MISSING="libsdl1.2-dev hyperfine xvfb"
export ARCHIVE
ARCHIVE=$(archive some $MISSING)
SLOW=0 run some || fail "some missing: exit $? ($(cat "$T/some.out"))"
installs=$(grep -c '^apt-get .*install' "$LOG")
[ "$installs" = 1 ] || fail "some missing: $installs apt-get install calls: $(cat "$LOG")"
grep -q '^apt-get .*update' "$LOG" || fail "some missing: no apt-get update"
line=$(grep '^apt-get .*install' "$LOG")
for p in $MISSING; do
    case " $line " in *" $p "*) ;; *) fail "some missing: $p not installed: $line" ;; esac
done
case "$line" in *--no-install-recommends*) ;; *) fail "installs recommends: $line" ;; esac
named=$(echo "$line" | tr ' ' '\n' | grep -v '^-' | grep -cv '^\(apt-get\|install\)$')
[ "$named" = 3 ] || fail "some missing: names $named packages, not 3: $line"
calls=$(grep -c '^apt' "$LOG")
[ "$calls" -le 3 ] || fail "some missing: $calls apt calls (a handful at most): $(cat "$LOG")"
grep -q '^apt-get .*upgrade' "$LOG" && fail "some missing: upgrades on its own: $(cat "$LOG")"
for p in $MISSING; do
    grep -q "$p" "$T/some.out" || fail "some missing: the output does not name $p: $(cat "$T/some.out")"
done
[ "$(grep -c 'installing' "$T/some.out")" = 1 ] ||
    fail "some missing: not one line naming what is installed: $(cat "$T/some.out")"

# The same archive again: now nothing is missing, and apt is not asked.
SLOW=5 run again || fail "nothing missing: exit $?"
grep -q '^apt' "$LOG" && fail "nothing missing: apt was called: $(cat "$LOG")"
[ -s "$T/again.out" ] && fail "nothing missing: said something: $(cat "$T/again.out")"
queries=$(grep -c '^dpkg-query' "$LOG")
[ "$queries" -le 1 ] || fail "nothing missing: $queries dpkg-query calls for one list"

# For the plain suite, clang and the packaging tools are not asked for: with
# only those missing nothing is installed; with one of the suite's missing
# too, only that one.
[ -n "$MORE_LIST" ] && echo "$MORE_LIST" | grep -qx clang || fail "clang is not among the extras"
echo "$TEST_LIST" | grep -qx clang && fail "the plain suite's list asks for clang"
ARCHIVE=$(archive extras clang lintian)
run extras test || fail "extras missing, for test: exit $?"
grep -q '^apt' "$LOG" && fail "extras missing, for test: apt was called: $(cat "$LOG")"
ARCHIVE=$(archive mixed xdotool clang)
run mixed test || fail "mixed, for test: exit $?"
line=$(grep '^apt-get .*install' "$LOG")
case " $line " in *" xdotool "*) ;; *) fail "mixed, for test: xdotool not installed: $line" ;; esac
case " $line " in *" clang "*) fail "mixed, for test: clang installed: $line" ;; esac
run mixed-all all || fail "mixed, for all: exit $?"
grep -q '^apt-get .*install.* clang' "$LOG" || fail "mixed, for all: clang not installed: $(cat "$LOG")"
run bad nonsense && fail "an unknown argument: exit 0"

# Not root: names what is missing and installs nothing.
ARCHIVE=$(archive user hyperfine)
printf '#!/bin/sh\necho 1000\n' >"$T/bin/id"
run user && fail "not root: exit 0"
grep -q '^apt' "$LOG" && fail "not root: apt was called"
grep -q hyperfine "$T/user.out" || fail "not root: hyperfine not named: $(cat "$T/user.out")"

if [ $FAILS -ne 0 ]; then
    echo "$FAILS failures" >&2
    exit 1
fi
echo "install-deps: one update and one install of exactly the missing packages; nothing asked when none is missing"
