#!/bin/sh
# Checks a Windows package, vorlan-<version>-windows-ARCH.zip: it holds
# exactly the listed files in one folder; the DLL is the shipped one (the
# architecture's PE format, the export and import check, hidapi's Windows
# backend inside, no simulated hidapi); both import libraries link a host
# program to vorlan.dll's exports; the header and the export list are the
# project's own; the README and the license texts are there.
# Usage: check_windows_zip.sh ZIP ARCH   (ARCH: x86 or x64)
set -eu
zip=$1
arch=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

case $arch in
    x86) triple=i686-w64-mingw32 format=pei-i386 ;;
    x64) triple=x86_64-w64-mingw32 format=pei-x86-64 ;;
    *) echo "unknown architecture $arch"; exit 2 ;;
esac
folder=$(basename "$zip" .zip)
fail() { echo "$zip: $*"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The listing, one entry a line, folders left out.
listed=$(cd "$work" && cmake -E tar tf "$zip" | sed 's:/$::' | grep -v -x "$folder" | LC_ALL=C sort)
wanted=$(for file in LICENSE.txt README.txt hidapi-LICENSE-bsd.txt hidapi-LICENSE.txt \
    libvorlan.dll.a vorlan.def vorlan.dll vorlan.h vorlan.lib; do echo "$folder/$file"; done | LC_ALL=C sort)
if [ "$listed" != "$wanted" ]; then
    printf '%s\n' "$wanted" >"$work/wanted"
    printf '%s\n' "$listed" | diff "$work/wanted" - || true
    fail "holds other files than listed (< wanted, > in the zip)"
fi
(cd "$work" && cmake -E tar xf "$zip")
dir=$work/$folder

objdump=$triple-objdump
"$objdump" -f "$dir/vorlan.dll" | grep -q "file format $format" || fail "vorlan.dll is no $format DLL"
"$objdump" -p "$dir/vorlan.dll" | grep -q 'Name .*vorlan\.dll' || fail "vorlan.dll calls itself otherwise"
sh "$here/check_dll.sh" "$objdump" "$dir/vorlan.dll" "$root/src/exports.txt" >/dev/null ||
    fail "vorlan.dll fails the export and import check"
# hidapi's Windows backend loads these two by name; the simulated hidapi
# loads nothing.
for loaded in hid.dll cfgmgr32.dll; do
    strings -e l "$dir/vorlan.dll" | grep -q -x -i "$loaded" || fail "vorlan.dll does not load $loaded: no real hidapi inside"
done

cmp -s "$dir/vorlan.h" "$root/include/vorlan.h" || fail "vorlan.h is not include/vorlan.h"
# The .def file names the DLL and exactly the names of the export list.
sed -n '1p' "$dir/vorlan.def" | grep -q -x 'LIBRARY vorlan.dll' || fail "vorlan.def names another DLL"
sed -n '/^EXPORTS$/,$p' "$dir/vorlan.def" | sed '1d; s/^[[:space:]]*//' | LC_ALL=C sort >"$work/def-names"
LC_ALL=C sort "$root/src/exports.txt" | cmp -s - "$work/def-names" ||
    fail "vorlan.def does not list exactly the names of src/exports.txt"

# Each import library links a program that calls one card function and one
# of hidapi's; the program then imports them from vorlan.dll by name.
cat >"$work/caller.c" <<'EOF'
#include "vorlan.h"
int hid_init(void);
int main(void) { return hid_init() + FindDevice(); }
EOF
for library in libvorlan.dll.a vorlan.lib; do
    "$triple-gcc" -I"$dir" -o "$work/caller.exe" "$work/caller.c" "$dir/$library" ||
        fail "$library does not link a program"
    imports=$("$objdump" -p "$work/caller.exe" | sed -n '/DLL Name: vorlan\.dll/,/^$/p')
    for name in FindDevice hid_init; do
        printf '%s\n' "$imports" | grep -q "[[:space:]]$name\$" ||
            fail "a program linked with $library does not import $name from vorlan.dll"
    done
done
llvm-ar t "$dir/vorlan.lib" >/dev/null || fail "vorlan.lib is no valid archive"
llvm-nm "$dir/vorlan.lib" 2>/dev/null | grep -q "__imp_.*SetZunOnce" || fail "vorlan.lib lacks SetZunOnce"

for phrase in "ctypes.CDLL" "ctypes.WinDLL" "cdecl" "LabVIEW" "Calling convention \"C\"" "2000 ms"; do
    grep -q -F "$phrase" "$dir/README.txt" || fail "README.txt does not mention $phrase"
done
grep -q "Redistribution and use in source and binary forms" "$dir/LICENSE.txt" || fail "LICENSE.txt is no BSD license"
grep -q "Redistribution and use in source and binary forms" "$dir/hidapi-LICENSE-bsd.txt" ||
    fail "hidapi-LICENSE-bsd.txt is no BSD license"
echo "$zip holds what a Windows package holds"
