#!/bin/sh
# Installs the Debian packages the project needs, and only those missing,
# so a second run returns at once.
set -e
PACKAGES="cmake make g++ pkg-config libgtest-dev libsdl1.2-dev libsdl-mixer1.2-dev
libx11-dev xvfb xdotool x11-utils clang libclang-rt-14-dev desktop-file-utils groff-base time"
missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" != 0 ]; then
    echo "missing packages:$missing (run as root to install them)" >&2
    exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends $missing
