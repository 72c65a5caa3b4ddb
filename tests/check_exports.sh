#!/bin/sh
# Fails unless the dynamic symbol table of a shared library defines exactly
# the names listed in a file, one a line.
set -eu
library=$1
expected=$2
actual=$(nm -D --defined-only "$library" | awk 'NF >= 3 { print $3 }' | sed 's/@.*//' | LC_ALL=C sort -u)
wanted=$(LC_ALL=C sort -u "$expected")
if [ "$actual" != "$wanted" ]; then
    echo "export table of $library differs (< expected, > actual):"
    printf '%s\n' "$wanted" > /tmp/vorlan-exports-wanted.$$
    printf '%s\n' "$actual" | diff /tmp/vorlan-exports-wanted.$$ - || true
    rm -f /tmp/vorlan-exports-wanted.$$
    exit 1
fi
echo "$library exports exactly the $(printf '%s\n' "$actual" | wc -l) listed names"
