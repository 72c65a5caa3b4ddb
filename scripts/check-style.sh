#!/usr/bin/env bash
# Checks the tracked C and C++ sources against the project's .clang-format
# and .clang-tidy, and prints one "file:line:column: message" line per
# finding, sorted, paths relative to the top of the tree.
#   scripts/check-style.sh           both checks
#   scripts/check-style.sh format    clang-format only (about a second)
#   scripts/check-style.sh tidy      clang-tidy only
# clang-tidy reads the compile database of build-style/, which this script
# configures with clang (nothing is built there); it checks every tracked
# source file in that database and the project's headers they include.
# VORLAN_STYLE_JOBS sets how many files are checked at once (default: all
# cores). Exits 1 when there is any finding, 2 when a tool is missing.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$vorlan_root"
root=$vorlan_root
what=${1:-all}
jobs=${VORLAN_STYLE_JOBS:-$(nproc)}
clang_format=${CLANG_FORMAT:-clang-format}
clang_tidy=${CLANG_TIDY:-clang-tidy}

case $what in
all | format | tidy) ;;
*)
    echo "usage: $0 [format|tidy]" >&2
    exit 2
    ;;
esac
for tool in "$clang_format" "$clang_tidy"; do
    if ! command -v "$tool" >/dev/null; then
        say "$tool not found (Debian: clang-format, clang-tidy)"
        exit 2
    fi
done

mapfile -t sources < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp' | LC_ALL=C sort)
findings=0

# Sorts "file:line:column: ..." lines by file, then line and column.
by_place() { LC_ALL=C sort -t: -k1,1 -k2,2n -k3,3n; }

# clang-format names the file and line of each place it would change.
check_format() {
    local out
    out=$("$clang_format" --dry-run -Werror "${sources[@]}" 2>&1 |
        grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | LC_ALL=C sort -u | by_place) || true
    if [ -n "$out" ]; then
        printf '%s\n' "$out"
        local count
        count=$(printf '%s\n' "$out" | wc -l)
        echo "check-style: clang-format: $count places differ from .clang-format" \
            "(clang-format -i FILE rewrites a file)"
        findings=$((findings + count))
    else
        echo "check-style: clang-format: ${#sources[@]} files formatted"
    fi
}

check_tidy() {
    local build=$root/build-style
    mkdir -p "$build"
    if ! CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVORLAN_FUZZERS=ON >"$build/configure.log" 2>&1; then
        cat "$build/configure.log" >&2
        say "configuring build-style failed"
        exit 2
    fi
    # The tracked sources the database compiles (some are built only for
    # 32-bit or Windows targets and are named as not checked).
    local -A in_database=()
    local file
    while IFS= read -r file; do
        in_database[$file]=1
    done < <(python3 -c '
import json, os, sys
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    print(os.path.relpath(path, sys.argv[2]))' "$build/compile_commands.json" "$root")
    local units=() unchecked=()
    for file in "${sources[@]}"; do
        case $file in
        *.c | *.cpp)
            if [ -n "${in_database[$file]:-}" ]; then
                units+=("$file")
            else
                unchecked+=("$file")
            fi
            ;;
        esac
    done

    local filter
    filter="^$(printf '%s' "$root" | sed 's/[][\.*^$()+?{}|]/\\&/g')/(include|src|sim|simcard|cli|vcard|e2e|tests|bench|fuzz)/"
    local logs
    logs=$(mktemp -d)
    trap 'rm -rf "$logs"' RETURN
    # GoogleTest files take five times as long as the others: start them
    # first, so that no long one is left running alone at the end.
    { printf '%s\n' "${units[@]}" | grep -E '(^|/)tests/' || true
      printf '%s\n' "${units[@]}" | grep -vE '(^|/)tests/' || true; } | xargs -P "$jobs" -I{} sh -c \
        'log="$5/$(printf %s "$4" | tr / _)"
         "$1" --quiet -p "$2" --header-filter="$3" "$4" >"$log.log" 2>&1 ||
             echo "$4: clang-tidy exited with $?" >"$log.failed"' \
        sh "$clang_tidy" "$build" "$filter" {} "$logs"
    # A file whose check failed without naming a place (a crash, a bad
    # command line) counts as a finding too.
    local failed
    for failed in "$logs"/*.failed; do
        [ -e "$failed" ] || continue
        if ! grep -qE ': error:' "${failed%.failed}.log"; then
            cat "$failed" >>"$logs/unplaced"
            tail -n 20 "${failed%.failed}.log" >&2
        fi
    done
    local out
    # The tree's own path may hold spaces or any other character: findings
    # are matched by their line and column, and the path cut off as text.
    out=$({ cat "$logs"/*.log | grep -E '^/.*:[0-9]+:[0-9]+: (warning|error):' |
        prefix="$root/" awk 'index($0, ENVIRON["prefix"]) == 1 { $0 = substr($0, length(ENVIRON["prefix"]) + 1) } 1'
        cat "$logs/unplaced" 2>/dev/null; } | LC_ALL=C sort -u | by_place) || true
    if [ -n "$out" ]; then
        printf '%s\n' "$out"
        local count
        count=$(printf '%s\n' "$out" | wc -l)
        echo "check-style: clang-tidy: $count findings in ${#units[@]} files and their headers"
        findings=$((findings + count))
    else
        echo "check-style: clang-tidy: ${#units[@]} files and their headers clean"
    fi
    if [ ${#unchecked[@]} -gt 0 ]; then
        echo "check-style: clang-tidy: not in this host's build, not checked: ${unchecked[*]}"
    fi
}

if [ "$what" != tidy ]; then
    check_format
fi
if [ "$what" != format ]; then
    check_tidy
fi
if [ "$findings" -gt 0 ]; then
    exit 1
fi
