#!/bin/sh
# Fails unless a Windows DLL exports exactly the names listed in a file, one
# a line, undecorated, and imports nothing but DLLs that come with Windows.
# Usage: check_dll.sh OBJDUMP DLL EXPORT-LIST
set -eu
objdump=$1
dll=$2
expected=$3
headers=$("$objdump" -p "$dll")

# The names of the export table follow "[Ordinal/Name Pointer] Table", one
# "[ n] name" line each, up to the next blank line.
actual=$(printf '%s\n' "$headers" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | LC_ALL=C sort)
wanted=$(LC_ALL=C sort -u "$expected")
if [ "$actual" != "$wanted" ]; then
    echo "export table of $dll differs (< expected, > actual):"
    listed=$(mktemp)
    printf '%s\n' "$wanted" > "$listed"
    printf '%s\n' "$actual" | diff "$listed" - || true
    rm -f "$listed"
    exit 1
fi

# Windows' own DLLs: the kernel, the C runtime (msvcrt, or the universal
# C runtime's api sets) and those hidapi's Windows backend uses.
imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
foreign=$(printf '%s\n' "$imports" | grep -v -i -x -E \
    'kernel32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-[a-z0-9-]+\.dll|hid\.dll|setupapi\.dll|cfgmgr32\.dll|advapi32\.dll' || true)
if [ -z "$imports" ] || [ -n "$foreign" ]; then
    echo "$dll imports DLLs that do not come with Windows:"
    printf '%s\n' "$imports"
    exit 1
fi
echo "$dll exports exactly the $(printf '%s\n' "$actual" | wc -l) listed names and imports only" $imports
