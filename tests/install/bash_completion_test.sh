#!/usr/bin/env bash
# Checks the bash completion of the vorlan tool against the tool's help:
# every command completes, every option of a command completes after it,
# an option's FILE value completes file names, and the words a command's
# usage puts first (raw read, raw write) complete after it.
# usage: bash_completion_test.sh COMPLETION PROGRAM
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 COMPLETION PROGRAM" >&2; exit 2; }
completion=$1
program=$2

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
bash -n "$completion" || { echo "FAIL: $completion does not parse" >&2; exit 1; }
# shellcheck source=/dev/null
source "$completion"
complete -p vorlan >/dev/null || { echo "FAIL: $completion does not complete vorlan" >&2; exit 1; }
completions() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vorlan
    printf '%s\n' "${COMPREPLY[@]}" | sort -u | grep . || true
}
section() { awk -v h="$1:" '$0 == h { on = 1; next } on && /^$/ { exit } on'; }
long_options() { { grep -E '^ +-' || true; } | { grep -oE -- '--[a-z][a-z0-9-]+' || true; } | sort -u; }

help=$("$program" --help)
commands=$(section commands <<<"$help" | awk '{ print $1 }' | sort -u)
[ -n "$commands" ] || fail "the help lists no commands"
[ "$(completions vorlan '')" = "$commands" ] \
    || fail "vorlan <TAB> gives $(completions vorlan '' | tr '\n' ' '), the help lists $(tr '\n' ' ' <<<"$commands")"
[ "$(completions vorlan help '')" = "$commands" ] || fail "vorlan help <TAB> does not give the commands"

global=$(section 'global options' <<<"$help" | long_options)
missing=$(comm -23 <(echo "$global") <(completions vorlan --))
[ -z "$missing" ] || fail "vorlan --<TAB> lacks $missing"

for command in $commands; do
    command_help=$("$program" help "$command" 2>/dev/null) || continue
    offered=$(completions vorlan "$command" --)
    missing=$(comm -23 <(long_options <<<"$command_help") <(echo "$offered"))
    [ -z "$missing" ] || fail "vorlan $command --<TAB> lacks $(tr '\n' ' ' <<<"$missing")"
    # Global options may stand after the command too.
    missing=$(comm -23 <(echo "$global") <(echo "$offered"))
    [ -z "$missing" ] || fail "vorlan $command --<TAB> lacks the global $(tr '\n' ' ' <<<"$missing")"
    # A literal word right after the command in the usage.
    for word in $(grep -oE "vorlan $command [a-z][a-z0-9-]*( |$)" <<<"$command_help" | awk '{ print $3 }'); do
        completions vorlan "$command" '' | grep -qxF "$word" || fail "vorlan $command <TAB> lacks $word"
    done
    # An option whose value is a file completes file names, in any command.
    for option in $(grep -E '^ +-' <<<"$command_help" | grep -oE -- '--[a-z][a-z0-9-]+ (FILE|PATH)' | cut -d' ' -f1); do
        here=$(mktemp -d)
        touch "$here/data.csv"
        completions vorlan "$command" "$option" "$here/da" | grep -qxF "$here/data.csv" \
            || fail "vorlan $command $option <TAB> does not complete a file name"
        rm -rf "$here"
    done
done
# An option whose values the tool lists in its error completes them:
# "vorlan read --format <TAB>" gives the format names.
if error=$("$program" read --format '?' 2>&1 >/dev/null); then
    fail "read --format '?' was taken"
else
    formats=$(sed -n "s/^vorlan: --format takes \(.*\), not '?'.*/\1/p" <<<"$error" |
        sed 's/,\| or / /g' | tr -s ' ' '\n' | grep . | sort -u)
    [ -n "$formats" ] || fail "read --format '?' names no formats: $error"
    [ "$(completions vorlan read --format '')" = "$formats" ] ||
        fail "vorlan read --format <TAB> gives $(completions vorlan read --format '' | tr '\n' ' ')"
fi
# The value of a global option is not taken for the command:
# "vorlan --library x <TAB>" gives the commands.
valued=$(section 'global options' <<<"$help" | grep -oE -- '--[a-z][a-z0-9-]+ [A-Z][A-Z0-9_]*' | head -n 1 | cut -d' ' -f1 || true)
if [ -n "$valued" ]; then
    [ "$(completions vorlan "$valued" x '')" = "$commands" ] \
        || fail "the value of $valued is taken for a command"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "bash completion offers what the help says"
