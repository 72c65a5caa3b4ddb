#!/usr/bin/env bash
# Checks manual pages made from a program's help:
#   1. they format without a single warning, as lintian checks them;
#   2. they say everything the help says that a reader looks up: every
#      command of the "commands:" list (with a section of its own), every
#      option, every exit code and every usage line.
# usage: manual_page_test.sh --page PAGE PROGRAM [--page PAGE PROGRAM ...]
set -euo pipefail

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# The lines of a help's section: from "heading:" to the next blank line.
section() { awk -v h="$1:" '$0 == h { on = 1; next } on && /^$/ { exit } on'; }

check_page() {
    local page=$1 program=$2 warnings text help command code option usage
    [ -s "$page" ] || { fail "$page is missing or empty"; return; }
    if command -v man >/dev/null; then
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
            man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null || echo "man failed")
    else
        warnings=$(groff -man -ww -z -k -Tutf8 "$page" 2>&1 || echo "groff failed")
    fi
    [ -z "$warnings" ] || fail "$page: $warnings"

    # Plain text, long lines, hyphens as typed.
    text=$(groff -man -Tascii -rLL=250n -P -cbou "$page" 2>/dev/null | sed 's/^ *//')
    help=$("$program" --help)
    local helps=$help
    while read -r command _; do
        [ -n "$command" ] || continue
        grep -qxF "$command" <<<"$text" || fail "$page: no section for the command $command"
        if command_help=$("$program" help "$command" 2>/dev/null); then
            helps+=$'\n'$command_help
        fi
    done < <(section commands <<<"$help")
    # Every option any of the help texts names.
    while read -r option; do
        grep -qF -- "$option" <<<"$text" || fail "$page does not name $option"
    done < <(grep -oE -- '--[a-z][a-z0-9-]+' <<<"$helps" | sort -u)
    # Every option line of the help is an entry of the page: its option
    # words begin a line there.
    while read -r option; do
        grep -qE -- "^$(sed 's/[][|.*^$]/\\&/g' <<<"$option")( |\$)" <<<"$text" \
            || fail "$page has no entry for $option"
    done < <(grep -oE -- '^ +(-[A-Za-z0-9], )?--[a-z][a-z0-9-]*( [A-Z][A-Z0-9_]*| <[^> ]+>| [a-z0-9]+(\|[a-z0-9]+)+)?( |$)' \
        <<<"$helps" | sed 's/^ *//; s/ *$//' | sort -u)
    # Every exit code with its meaning.
    while read -r code meaning; do
        [ -n "$code" ] || continue
        grep -qE "^$code( |\$)" <<<"$text" && grep -qF "$meaning" <<<"$text" \
            || fail "$page lacks exit code $code ($meaning)"
    done < <(section 'exit codes' <<<"$help")
    # ... and once: one table, not one for every command.
    meaning=$(section 'exit codes' <<<"$help" | awk 'NR == 2 { $1 = ""; sub(/^ /, ""); print }')
    if [ -n "$meaning" ] && [ "$(grep -cF -- "$meaning" <<<"$text")" -ne 1 ]; then
        fail "$page gives the exit code table more than once"
    fi
    # Every usage line, as its words (the page may break it).
    while read -r usage; do
        grep -qF "$(tr -s ' ' <<<"${usage#usage: }" | cut -c1-40)" <<<"$(tr -s ' ' <<<"$text")" \
            || fail "$page lacks the usage $usage"
    done < <(grep '^usage: ' <<<"$helps")
}

[ $# -gt 0 ] || { echo "usage: $0 --page PAGE PROGRAM ..." >&2; exit 2; }
if ! command -v groff >/dev/null; then
    echo "groff not found (package groff-base): skipped"
    exit 77
fi
while [ $# -gt 0 ]; do
    [ "$1" = --page ] && [ $# -ge 3 ] || { echo "usage: $0 --page PAGE PROGRAM ..." >&2; exit 2; }
    check_page "$2" "$3"
    shift 3
done
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "manual pages check out"
