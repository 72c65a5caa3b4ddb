#!/usr/bin/env bash
# Builds the Debian packages and runs lintian on every one of them: no error
# may remain, and every warning that does must be explained (its tag named)
# in the packaging documentation. Exits 77 (skipped) without lintian.
# usage: lintian_test.sh --build DIR --cpack CPACK --explained DOC
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2 ;;
    --cpack) cpack=$2 ;;
    --explained) explained=$2 ;;
    *) echo "usage: $0 --build DIR --cpack CPACK --explained DOC" >&2; exit 2 ;;
    esac
    shift 2
done
if ! command -v lintian >/dev/null; then
    echo "lintian not found: skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/build_packages.sh" "$cpack" "$build" "$work"
mapfile -t debs < <(find "$work" -maxdepth 1 -name '*.deb' | sort)
[ "${#debs[@]}" -gt 0 ] || { echo "FAIL: no packages built" >&2; exit 1; }

# lintian itself fails on errors; its report is read here for both.
lintian --tag-display-limit 0 --fail-on none "${debs[@]}" >"$work/lintian.txt" 2>"$work/lintian.err" \
    || { cat "$work/lintian.err" >&2; echo "FAIL: lintian did not run" >&2; exit 1; }
cat "$work/lintian.txt"
failures=0
if grep -q '^E: ' "$work/lintian.txt"; then
    echo "FAIL: lintian reports errors" >&2
    failures=$((failures + 1))
fi
# W: package: tag [context]
for tag in $(sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p' "$work/lintian.txt" | sort -u); do
    if ! grep -qF "\`$tag\`" "$explained"; then
        echo "FAIL: the lintian warning $tag is not explained in $(basename "$explained")" >&2
        failures=$((failures + 1))
    fi
done
echo "packages: $(printf '%s ' "${debs[@]##*/}")"
echo "lintian: $(grep -c '^E: ' "$work/lintian.txt" || true) errors, $(grep -c '^W: ' "$work/lintian.txt" || true) warnings"
[ "$failures" -eq 0 ]
