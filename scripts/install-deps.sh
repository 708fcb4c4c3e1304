#!/bin/sh
# Installs the Debian packages the project needs, and only those missing,
# so a second run returns at once. Nothing already installed is upgraded
# where that can be helped: when a missing package would pull newer
# versions of installed ones (a -dev package wants its library at exactly
# its own version), the versions that fit what is installed are chosen,
# as long as the archive still has them.
set -e
PACKAGES="cmake make g++ pkg-config libgtest-dev libsdl1.2-dev libsdl-mixer1.2-dev
libx11-dev xvfb xdotool x11-utils clang libclang-rt-14-dev desktop-file-utils groff-base time
libssl-dev nlohmann-json3-dev libxml2-utils librsvg2-bin hyperfine zlib1g-dev libmgba-dev
bash-completion zsh fish dpkg-dev file lintian"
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

prefs=$(mktemp)
trial=$(mktemp)
trap 'rm -f "$prefs" "$prefs.plan" "$trial" "$trial.plan" "$trial.up" "$trial.new"' EXIT

# plan PREFS: what installing the missing packages would do with the
# versions PREFS holds apt to; fails when apt finds no way.
plan() {
    apt-get -s -o Dir::Etc::Preferences="$1" install --no-install-recommends --no-upgrade \
        $missing >"$1.plan" 2>&1
}
# Installed packages the plan upgrades, as "name installed-version".
upgrades() { sed -n 's/^Inst \([^ ]*\) \[\([^]]*\)\].*/\1 \2/p' "$1.plan"; }
# Packages the plan installs new, as "name version".
new_packages() { sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p' "$1.plan"; }
available() { apt-cache madison "$1" 2>/dev/null | awk -F' *[|] *' -v v="$2" '$2 == v { f = 1 } END { exit !f }'; }
source_of() {
    s=$(apt-cache show "$1=$2" 2>/dev/null | sed -n 's/^Source: \([^ ]*\).*/\1/p' | head -1)
    echo "${s:-$1}"
}
pin() { printf 'Package: %s\nPin: version %s\nPin-Priority: 1001\n\n' "$1" "$2" >>"$trial"; }

# Keeps every upgraded package at its installed version, and takes the new
# packages of its source at that same version, until the plan upgrades
# nothing or nothing more can be kept; the last plan apt accepts is used.
# The system's own preferences come first.
: >"$prefs"
[ -f /etc/apt/preferences ] && cat /etc/apt/preferences >>"$prefs"
plan "$prefs" || { cat "$prefs.plan" >&2; exit 1; }
for _ in 1 2 3 4 5 6; do
    [ -z "$(upgrades "$prefs")" ] && break
    cp "$prefs" "$trial"
    upgrades "$prefs" >"$trial.up"
    new_packages "$prefs" >"$trial.new"
    while read -r name installed; do
        available "$name" "$installed" || continue
        pin "$name" "$installed"
        src=$(source_of "$name" "$installed")
        bare=${installed#*:}
        while read -r other candidate; do
            [ "$(source_of "$other" "$candidate")" = "$src" ] || continue
            version=$(apt-cache madison "$other" 2>/dev/null | awk -F' *[|] *' -v b="$bare" \
                '{ v = $2; sub(/^[0-9]+:/, "", v) } v == b { print $2; exit }')
            [ -n "$version" ] && pin "$other" "$version"
        done <"$trial.new"
    done <"$trial.up"
    rm -f "$trial.up" "$trial.new"
    cmp -s "$prefs" "$trial" && break
    plan "$trial" || break
    cp "$trial" "$prefs"
    cp "$trial.plan" "$prefs.plan"
done
kept=$(upgrades "$prefs" | awk '{ printf " %s", $1 }')
[ -n "$kept" ] && echo "upgraded, as the missing packages need newer versions:$kept"
apt-get install -y -qq -o Dir::Etc::Preferences="$prefs" --no-install-recommends --no-upgrade $missing
