#!/bin/bash
# The completion scripts of tallocalc-report, installed into a temporary
# DESTDIR and loaded by each shell from where it looks for them (bash
# through bash-completion's loader, and sourced by a bash without it; zsh
# through compinit and its fpath; fish through its vendor folders), then
# asked for completions as a user's Tab would: option names, the values of
# --format, --map and --entry, files and folders.
#
# Usage: completion_test.sh BUILD_DIR
set -u
BUILD=$(cd "$1" && pwd)
T=$(mktemp -d /tmp/tc-completion-test.XXXXXX)
ROOT="$T/root"
MANIFEST="$BUILD/install_manifest.txt"
FAILS=0
fail() { echo "FAIL: $*" >&2; FAILS=$((FAILS + 1)); }

cleanup() {
    # Installing here must not change what `make uninstall` removes later.
    if [ -f "$T/manifest.saved" ]; then cp "$T/manifest.saved" "$MANIFEST"; else rm -f "$MANIFEST"; fi
    rm -rf "$T"
}
trap cleanup EXIT
[ -f "$MANIFEST" ] && cp "$MANIFEST" "$T/manifest.saved"

DESTDIR="$ROOT" cmake --install "$BUILD" --prefix /usr >"$T/install.log" 2>&1 ||
    { cat "$T/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
SHARE="$ROOT/usr/share"

# The folder the completions run in: files to offer, one name with a space.
WORK="$T/work"
mkdir -p "$WORK/songs" "$T/home"
touch "$WORK/game.sfc" "$WORK/bank.svg" "$WORK/two words.txt"
cd "$WORK" || exit 1
export HOME="$T/home" XDG_CONFIG_HOME="$T/home/.config" XDG_DATA_HOME="$T/home/.local/share"
export XDG_DATA_DIRS="$SHARE" PATH="$ROOT/usr/bin:$PATH"

# Each shell prints what Tab would put in place of the line's last word,
# one a line; then: folders without their "/", shell quoting undone,
# sorted, without repeats.
normalise() { sed -e 's|/$||' -e 's|\\\(.\)|\1|g' | grep -v '^$' | LC_ALL=C sort -u; }

# bash: the words as readline splits them (at spaces, and the word breaks
# such as "=" are words of their own), the function the completion
# names called as bash calls it; its replies stand for the text after the
# last space or word break.
cat >"$T/ask.bash" <<'EOF'
line=$1
if [ "$2" = loader ]; then
    . /usr/share/bash-completion/bash_completion
    __load_completion tallocalc-report || { echo "bash-completion finds no completion" >&2; exit 1; }
else
    . "$3"
fi
registered=$(complete -p tallocalc-report) || exit 1
function=$(sed -n 's/.* -F \([^ ]*\) .*/\1/p' <<<"$registered")
COMP_WORDS=()
word=
for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $c == " " ]]; then
        [[ -n $word ]] && COMP_WORDS+=("$word")
        word=
    elif [[ $COMP_WORDBREAKS == *"$c"* ]]; then
        [[ -n $word ]] && COMP_WORDS+=("$word")
        COMP_WORDS+=("$c")
        word=
    else
        word+=$c
    fi
done
COMP_WORDS+=("$word")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$line
COMP_POINT=${#line}
COMP_TYPE=9
COMPREPLY=()
"$function" tallocalc-report "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
token=${line##* }
kept=${token%"$word"}
for reply in "${COMPREPLY[@]}"; do printf '%s\n' "$kept$reply"; done
EOF
ask_bash() {
    bash --norc --noprofile "$T/ask.bash" "$1" "$2" "$SHARE/bash-completion/completions/tallocalc-report"
}

# zsh: an interactive zsh in a pseudo-terminal, compinit over the installed
# folder (its dump kept for the next cases), Tab typed; every match added
# is written to a file, with the prefix the completion set aside (what
# comes before "=" or ",").
cat >"$T/ask.zsh" <<'EOF'
zmodload zsh/zpty
line=$1 out=$2 folder=$3 dump=$4
: >| $out
zpty z zsh -f -i
zpty -w z "PS1= ; fpath=($folder \$fpath); autoload -Uz compinit; compinit -u -d $dump"
zpty -w z "compadd() {
    (( \${@[(I)-[OAD]]} )) && { builtin compadd \"\$@\"; return; }
    local -a found
    builtin compadd -O found \"\$@\"
    (( \$#found )) && print -rl -- \"\$IPREFIX\"\${^found} >>| $out
    builtin compadd \"\$@\"
}"
zpty -w z "finished() { print -r -- '<finished>' >>| $out }; comppostfuncs=(finished)"
zpty -w z "bindkey '^I' complete-word"
zpty -w -n z "$line"$'\t'
for _ in {1..300}; do
    grep -q '^<finished>$' $out && break
    sleep 0.1
done
zpty -d z
grep -q '^<finished>$' $out || { print -u2 "zsh never finished completing"; exit 1 }
grep -v '^<finished>$' $out
EOF
ask_zsh() { zsh -f "$T/ask.zsh" "$1" "$T/zsh.out" "$SHARE/zsh/site-functions" "$T/zcompdump"; }

# fish: its own completion of the line, descriptions cut off.
ask_fish() { fish -c 'complete -C $argv[1]' "$1" | cut -f1; }

# check SHELLS LINE EXPECTED: EXPECTED is the whole last word after Tab,
# each possibility, ";" between them.
check() {
    local shells=$1 line="tallocalc-report $2" expected shell mode got
    expected=$(tr ';' '\n' <<<"$3" | normalise)
    for shell in $shells; do
        for mode in loader sourced; do
            [ "$shell" != bash ] && [ "$mode" = sourced ] && continue
            case $shell in
                bash) got=$(ask_bash "$line" "$mode" 2>"$T/err") ;;
                zsh) got=$(ask_zsh "$line" 2>"$T/err") ;;
                fish) got=$(ask_fish "$line" 2>"$T/err") ;;
            esac
            got=$(normalise <<<"$got")
            local what=$shell
            [ "$shell" = bash ] && what="bash ($mode)"
            if [ "$got" != "$expected" ]; then
                fail "$what: '$line': got [$(echo $got)], expected [$(echo $expected)] $(cat "$T/err")"
            fi
        done
    done
}

SHELLS=""
for s in bash zsh fish; do
    if command -v "$s" >/dev/null; then
        SHELLS="$SHELLS $s"
    else
        echo "SKIPPED $s: not installed (scripts/install-deps.sh installs it)"
    fi
done
[ -f /usr/share/bash-completion/bash_completion ] ||
    { echo "FAIL: bash-completion is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }

ALL=$SHELLS
MAPS="lorom;hirom;exhirom;gb;nes;gba;genesis"
POINTERS="p16le;p16be;p24le;p24be;p32le;p32be"
FILES="game.sfc;bank.svg;two words.txt;songs"

check "$ALL" "--for" "--format"
check "$ALL" "--ent" "--entry"
check "$ALL" "-" "$(tallocalc-report --help | grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ';')-o;-h;-V"
check "$ALL" "--format " "report;csv;tsv;json"
check "$ALL" "--format=j" "--format=json"
check "$ALL" "--sizes " "table;sorted"
check "$ALL" "--map " "$MAPS"
check "$ALL" "--map g" "gb;gba;genesis"
check "$ALL" "--entry " "$POINTERS;b8;x"
check "$ALL" "--entry p16le," "p16le,b8;p16le,x"
check "$ALL" "--entry=p16le," "--entry=p16le,b8;--entry=p16le,x"
check "$ALL" "--entry b8,p24" "b8,p24le;b8,p24be"
check "$ALL" "--entry b8,x2," "$(tr ';' '\n' <<<"$POINTERS;x" | sed 's/^/b8,x2,/' | tr '\n' ';')"
check "$ALL" "--entry p32be,b8," "p32be,b8,x"
check "$ALL" "--rom " "$FILES"
check "$ALL" "--rom g" "game.sfc"
check "$ALL" "--rom tw" "two words.txt"
check "$ALL" "-o " "$FILES"
check "$ALL" "game.sfc " "$FILES"
check "$ALL" "--extract " "songs"
check "$ALL" "--base " ""
check "$ALL" "-- --f" ""
# Only bash follows the command in taking a long option cut short.
check "bash" "--form " "report;csv;tsv;json"
# --plot: SVG files and folders; fish offers those first, then the rest.
check "bash zsh" "--plot " "bank.svg;songs"
case " $SHELLS " in *" fish "*)
    first=$(ask_fish "tallocalc-report --plot " | head -n 2 | normalise | tr '\n' ';')
    [ "$first" = "bank.svg;songs;" ] || fail "fish: --plot offers first: $first"
esac

if [ $FAILS -ne 0 ]; then
    echo "$FAILS failures" >&2
    exit 1
fi
echo "completions: bash (loaded by bash-completion and sourced),$SHELLS: all cases"
