#!/bin/bash
# scripts/install-deps.sh against a make-believe apt: one package of the
# list is missing, and its newest version wants its library, which is
# installed, at exactly its own newer version (as a -dev package does).
# The script must install only the missing package and keep the installed
# library where the archive still has its version; where it has not, the
# upgrade apt needs is made and named.
#
# Usage: install_deps_test.sh SOURCE_DIR
set -u
SOURCE=$(cd "$1" && pwd)
T=$(mktemp -d /tmp/tc-deps-test.XXXXXX)
trap 'rm -rf "$T"' EXIT
FAILS=0
fail() { echo "FAIL: $*" >&2; FAILS=$((FAILS + 1)); }

mkdir -p "$T/bin"
# Everything is installed but libsdl1.2-dev.
cat >"$T/bin/dpkg-query" <<'EOF'
#!/bin/sh
for a; do last=$a; done
[ "$last" = libsdl1.2-dev ] && exit 1
echo "install ok installed"
EOF
printf '#!/bin/sh\necho 0\n' >"$T/bin/id"
# The archive: libsdl1.2debian 1.0 (installed) and 1.1, libsdl1.2-dev 1.0
# and 1.1, both of source libsdl1.2. OLD_GONE=1: version 1.0 is no longer
# in the archive.
cat >"$T/bin/apt-cache" <<'EOF'
#!/bin/sh
case "$1" in
madison)
    case "$2" in libsdl1.2debian|libsdl1.2-dev) ;; *) exit 0 ;; esac
    echo " $2 | 1.1 | http://archive main amd64 Packages"
    [ "${OLD_GONE:-0}" = 1 ] || echo " $2 | 1.0 | http://archive main amd64 Packages" ;;
show)
    case "$2" in libsdl1.2*) echo "Package: ${2%%=*}"; echo "Source: libsdl1.2" ;; esac ;;
esac
EOF
# apt-get: -s prints the plan; install without -s records what it did.
cat >"$T/bin/apt-get" <<'EOF'
#!/bin/sh
simulate=0; prefs=/dev/null; names=""
for a; do
    case "$a" in
        -s) simulate=1 ;;
        Dir::Etc::Preferences=*) prefs=${a#*=} ;;
        update) echo update >>"$LOG"; exit 0 ;;
        -*|install) ;;
        *) names="$names $a" ;;
    esac
done
echo "apt-get$names $*" | sed 's/ -o Dir::Etc::Preferences=[^ ]*//' >>"$LOG.commands"
pinned() { awk -v p="$1" '$1 == "Package:" { q = $2 } $1 == "Pin:" && q == p { print $3 }' "$prefs" | head -1; }
dev=$(pinned libsdl1.2-dev); dev=${dev:-1.1}
lib=$(pinned libsdl1.2debian); lib=${lib:-$dev}
if [ "$lib" != "$dev" ]; then
    echo "E: Unable to correct problems, you have held broken packages."; exit 100
fi
if [ "$simulate" = 1 ]; then
    [ "$lib" != 1.0 ] && echo "Inst libsdl1.2debian [1.0] ($lib archive [amd64])"
    echo "Inst libsdl1.2-dev ($dev archive [amd64])"
    exit 0
fi
echo "installed libsdl1.2-dev $dev, libsdl1.2debian $lib" >>"$LOG"
EOF
chmod +x "$T/bin/"*

# run NAME [VARIABLES...]: the script with the fake apt first in PATH.
run() {
    local name=$1; shift
    export LOG="$T/$name.log"
    : >"$LOG"
    env "$@" PATH="$T/bin:$PATH" sh "$SOURCE/scripts/install-deps.sh" >"$T/$name.out" 2>&1 ||
        fail "$name: exit $? ($(cat "$T/$name.out"))"
}

run kept
grep -qx "installed libsdl1.2-dev 1.0, libsdl1.2debian 1.0" "$LOG" ||
    fail "kept: the installed library was not kept: $(cat "$LOG")"
grep -q "upgraded" "$T/kept.out" && fail "kept: names an upgrade: $(cat "$T/kept.out")"

run gone OLD_GONE=1
grep -qx "installed libsdl1.2-dev 1.1, libsdl1.2debian 1.1" "$LOG" ||
    fail "gone: not installed at the versions apt needs: $(cat "$LOG")"
grep -q "upgraded, as the missing packages need newer versions: libsdl1.2debian$" "$T/gone.out" ||
    fail "gone: the upgrade is not named: $(cat "$T/gone.out")"

# Every apt-get install names the missing package alone and upgrades
# nothing named on its own.
for name in kept gone; do
    while read -r line; do
        case "$line" in
            "apt-get libsdl1.2-dev "*--no-upgrade*) ;;
            *) fail "$name: $line" ;;
        esac
    done <"$T/$name.log.commands"
done

if [ $FAILS -ne 0 ]; then
    echo "$FAILS failures" >&2
    exit 1
fi
echo "install-deps: only the missing package, installed versions kept where the archive has them"
