#!/bin/sh
# Installs the Debian packages the project needs, and only those missing,
# so a second run returns at once. One apt resolution does it: apt may
# upgrade an installed package where a new one needs it, and nothing else
# is upgraded, since only missing packages are named.
#
#   scripts/install-deps.sh [test|all]
#
# "test": what building, running and `make test` need. "all" (the
# default) adds what only `make check`, `make bench` and `make deb` use:
# clang for the fuzz build, the packaging tools, hyperfine.
set -e
PACKAGES="cmake make g++ pkg-config libgtest-dev libsdl1.2-dev libsdl-mixer1.2-dev
libx11-dev xvfb xdotool x11-utils desktop-file-utils groff-base time
libssl-dev nlohmann-json3-dev libxml2-utils librsvg2-bin zlib1g-dev libmgba-dev
bash-completion zsh fish file"
MORE_PACKAGES="clang libclang-rt-14-dev hyperfine dpkg-dev lintian"
case "${1:-all}" in
    test) ;;
    all) PACKAGES="$PACKAGES $MORE_PACKAGES" ;;
    *) echo "usage: $0 [test|all]" >&2; exit 2 ;;
esac

# One dpkg-query for the whole list; a package dpkg has never heard of is
# not printed at all, so missing means "not reported as installed".
installed=$(dpkg-query -W -f='${Package} ${Status}\n' $PACKAGES 2>/dev/null |
    awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }') || true
have=" $(echo $installed) "
missing=""
for p in $PACKAGES; do
    case "$have" in
        *" $p "*) ;;
        *) missing="$missing $p" ;;
    esac
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" != 0 ]; then
    echo "missing packages:$missing (run as root to install them)" >&2
    exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# apt's own lines only when it fails: the one line above says what happens.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing; } \
        >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
