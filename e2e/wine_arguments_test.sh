#!/usr/bin/env bash
# The paths the end-to-end machine hands to its wine runs arrive as they
# were, whatever they hold, and none of their characters runs as code: the
# host side (write_wine_arguments of wine-staging.sh) writes them and the
# machine's side (guest-arguments.sh, under busybox as in the machine) hands
# them to a program that prints what it received. The machine runs that
# side as root with the build machine's tree mounted writable, so a quote
# in a folder's name must not become a command there.
# Exits 77 (skipped) without busybox.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
busybox=${BUSYBOX:-/bin/busybox}
if [ ! -x "$busybox" ]; then
    echo "no $busybox (Debian: busybox-static): skipped"
    exit 77
fi
. "$here/../scripts/lib.sh"
. "$here/wine-staging.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# check NAME SCRIPT VCARD PREFIX X64-RUN X86-RUN: the paths, through the
# file, reach the program as they were, and nothing else happens.
newline=$'\n'
check() {
    local name=$1 expected got
    wine_script=$2 wine_vcard=$3 wine_prefix=$4 wine_run_x64=$5 wine_run_x86=$6
    write_wine_arguments "$work/arguments"
    expected=$(printf '%s\0' "$2" "$3" "$4" "x64:$5" "x86:$6" | od -An -c)
    got=$("$busybox" sh "$here/guest-arguments.sh" "$work/arguments" /usr/bin/printf '%s\0' | od -An -c)
    [ "$got" = "$expected" ] ||
        fail "$name: the words arrive changed:$newline$got${newline}instead of$newline$expected"
    if [ -e "$work/PWNED" ]; then
        fail "$name: a path ran a command"
        rm -f "$work/PWNED"
    fi
}
check "a quote that closes the value" "/b';touch PWNED;'/guest-wine.sh" /v /p /r64 /r86
check "spaces and a tab" "/with space/guest-wine.sh" "/v v/vorlan vcard" $'/p\tp' "/r 64" "/r 86"
check "command substitutions" '/$(touch PWNED)/s' '/`touch PWNED`/v' /p /r /r
check "double quotes, backslashes, globs" '/"a"/s' '/b\\c/v' '/*/p' '/?/r' '/[x]/r'
check "a newline, a trailing newline, a leading dash" "/a${newline}touch PWNED/s" -v "--p" "/r$newline" /r
check "colons in the run folders" /s /v /p /x:64: /x86:
check "empty values" "" "" "" "" ""

# The arguments before the file's words come first, and a missing file
# runs nothing.
printf '%s\0' "x y" >"$work/one"
got=$("$busybox" sh "$here/guest-arguments.sh" "$work/one" /usr/bin/printf '[%s]')
[ "$got" = "[x y]" ] || fail "one word: $got"
if "$busybox" sh "$here/guest-arguments.sh" "$work/none" /usr/bin/touch "$work/ran" 2>/dev/null ||
    [ -e "$work/ran" ]; then
    fail "a missing file still ran the command"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "wine arguments: every kind of path arrives whole, none runs"
