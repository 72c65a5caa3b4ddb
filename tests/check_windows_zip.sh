#!/bin/sh
# Checks a Windows package, vorlan-<version>-windows-ARCH.zip: it holds
# exactly the listed files in one folder, each dated from the commit; the
# DLL is the shipped one (the architecture's PE format, the export and
# import check, hidapi's Windows backend inside, no simulated hidapi);
# vorlan.exe and vorlan-simulated.dll import only Windows' own DLLs; all
# three carry the project's version resource, are stripped and have a debug
# link to a file of the debug zip; both import libraries link a host program
# to vorlan.dll's exports; the header and the export list are the project's
# own; the text files have CRLF line ends; the README and every license
# text (hidapi's under the names its LICENSE.txt gives) are there, HDF5's
# and zlib's when vorlan.exe holds them.
# Usage: check_windows_zip.sh ZIP ARCH DEBUG-ZIP   (ARCH: x86 or x64)
set -eu
zip=$1
arch=$2
debug_zip=$3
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
# The test panel's notices come with a vorlan.exe that holds it (below).
panel_files=
if printf '%s\n' "$listed" | grep -q "^$folder/panel/"; then
    panel_files="panel/cpp-httplib-LICENSE.txt panel/uPlot-LICENSE.txt panel/VERSIONS.txt"
fi
# HDF5's and zlib's notices come with a vorlan.exe that holds them.
hdf5_files=
if printf '%s\n' "$listed" | grep -q "^$folder/hdf5/"; then
    hdf5_files="hdf5/HDF5-COPYING.txt hdf5/zlib-LICENSE.txt hdf5/VERSIONS.txt"
fi
wanted=$(for file in LICENSE.txt NEWS.txt README.txt THIRD-PARTY-NOTICES.txt \
    hidapi/LICENSE.txt hidapi/LICENSE-bsd.txt hidapi/LICENSE-gpl3.txt hidapi/LICENSE-orig.txt \
    libvorlan.dll.a vorlan.def vorlan.dll vorlan.exe vorlan-simulated.dll vorlan.h vorlan.lib \
    vorlan-simulated.lib examples/list_cards.c examples/tour.c examples/csharp/Vorlan.cs \
    examples/csharp/Example.cs \
    $panel_files $hdf5_files; do
    echo "$folder/$file"; done | LC_ALL=C sort)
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

# vorlan.exe's version resource says whether it holds the test panel; one
# that holds it comes with its parts' notices, one without it with none.
strings -e l "$dir/vorlan.exe" >"$work/exe-strings"
if grep -q '^vorlan view: the test panel, with cpp-httplib [^ ]* and uPlot [^ ]*$' "$work/exe-strings"; then
    for file in panel/cpp-httplib-LICENSE.txt panel/uPlot-LICENSE.txt panel/VERSIONS.txt; do
        [ -f "$dir/$file" ] || fail "vorlan.exe holds the test panel, and the zip lacks $file"
    done
elif grep -q -x 'vorlan view: not in this build (no test panel)' "$work/exe-strings"; then
    [ -z "$panel_files" ] || fail "vorlan.exe holds no test panel, and the zip carries its notices"
else
    fail "vorlan.exe's version resource does not say whether it holds the test panel"
fi
# HDF5 inside (its version text) comes with HDF5's and zlib's licenses.
if strings -a "$dir/vorlan.exe" | grep -q '^HDF5 library version: [0-9]'; then
    [ -n "$hdf5_files" ] || fail "vorlan.exe holds HDF5, and the zip lacks hdf5/"
    grep -q "Copyright Notice and License Terms for" "$dir/hdf5/HDF5-COPYING.txt" &&
        grep -q "HDF5 (Hierarchical Data Format 5) Software Library" "$dir/hdf5/HDF5-COPYING.txt" ||
        fail "hdf5/HDF5-COPYING.txt is not HDF5's license"
    grep -q "Jean-loup Gailly and Mark Adler" "$dir/hdf5/zlib-LICENSE.txt" &&
        grep -q "This notice may not be removed or altered" "$dir/hdf5/zlib-LICENSE.txt" ||
        fail "hdf5/zlib-LICENSE.txt is not zlib's license"
    grep -q "^HDF5 [0-9.]* (Debian " "$dir/hdf5/VERSIONS.txt" && grep -q "^zlib " "$dir/hdf5/VERSIONS.txt" ||
        fail "hdf5/VERSIONS.txt does not give HDF5's and zlib's versions"
elif [ -n "$hdf5_files" ]; then
    fail "vorlan.exe holds no HDF5, and the zip carries its notices"
fi
# Its manifest: UTF-8 arguments and file names, long paths.
strings "$dir/vorlan.exe" >"$work/exe-text"
grep -q '<activeCodePage[^>]*>UTF-8</activeCodePage>' "$work/exe-text" &&
    grep -q '<longPathAware[^>]*>true</longPathAware>' "$work/exe-text" ||
    fail "vorlan.exe has no manifest with the UTF-8 code page and long paths"
# A 32-bit exe may use 4 GB on 64-bit Windows.
if [ "$arch" = x86 ]; then
    "$objdump" -p "$dir/vorlan.exe" | grep -q 'large address aware' || fail "vorlan.exe is not large-address-aware"
fi

for binary in vorlan.exe vorlan-simulated.dll; do
    "$objdump" -f "$dir/$binary" | grep -q "file format $format" || fail "$binary is no $format binary"
    "$objdump" -p "$dir/$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' >"$work/imports"
    grep -v -i -x -E 'kernel32\.dll|msvcrt\.dll|ws2_32\.dll|shell32\.dll|advapi32\.dll|vorlan\.dll' "$work/imports" >"$work/foreign" &&
        fail "$binary imports DLLs that do not come with Windows: $(tr '\n' ' ' <"$work/foreign")"
done
grep -q -i -x 'vorlan\.dll' "$work/imports" && fail "vorlan-simulated.dll imports vorlan.dll"
"$objdump" -p "$dir/vorlan.exe" | grep -q 'DLL Name: vorlan\.dll' || fail "vorlan.exe does not use vorlan.dll"
# The simulated library is never the product: it has a name of its own.
"$objdump" -p "$dir/vorlan-simulated.dll" | grep -q 'Name .*vorlan-simulated\.dll' ||
    fail "vorlan-simulated.dll calls itself otherwise"

# Version resources, stripped binaries, debug links into the debug zip.
version=$(sed -n 's/^#define VORLAN_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' "$root/include/vorlan.h" |
    paste -sd.)
debug_folder=$(basename "$debug_zip" .zip)
# A PDB's GUID {0A0B0C0D-0E0F-1011-...} as the bytes a debug directory
# lists (0D0C0B0A0F0E1110...): its first three fields little-endian.
guid_bytes() {
    printf '%s\n' "$1" | sed 's/^\(..\)\(..\)\(..\)\(..\)\(..\)\(..\)\(..\)\(..\)/\4\3\2\1\6\5\8\7/'
}
(cd "$work" && cmake -E tar xf "$debug_zip")
for binary in vorlan.dll vorlan.exe vorlan-simulated.dll; do
    case $binary in
        vorlan.exe) public_name=main ;;
        *) public_name=FindDevice ;;
    esac
    resources=$(llvm-readobj --coff-resources "$dir/$binary")
    printf '%s\n' "$resources" | grep -q 'Type: VERSIONINFO' || fail "$binary has no version resource"
    strings -e l "$dir/$binary" >"$work/wide-strings"
    for field in "$version" "vorlan" "the vorlan developers" "$binary"; do
        grep -q -x -F "$field" "$work/wide-strings" || fail "$binary's version resource lacks \"$field\""
    done
    if [ -n "$("$triple-nm" "$dir/$binary" 2>/dev/null | head -1)" ]; then
        fail "$binary is not stripped (it has a symbol table)"
    fi
    "$objdump" -h "$dir/$binary" | grep -q '\.debug_' && fail "$binary holds debug sections"
    link=$("$triple-objcopy" --dump-section .gnu_debuglink="$work/link" "$dir/$binary" "$work/discard" 2>/dev/null &&
        tr -d '\0' <"$work/link" | tr -cd '[:print:]' | sed 's/\.debug.*/.debug/')
    [ "$link" = "$binary.debug" ] || fail "$binary has no debug link to $binary.debug (has '$link')"
    "$objdump" -h "$work/$debug_folder/$binary.debug" | grep -q '\.debug_info' ||
        fail "the debug zip has no debug information for $binary"
    # The PDB for Windows' debuggers: the one the binary names, by name and
    # GUID, holding the names of its functions.
    pdb=$binary.pdb
    named=$(llvm-readobj --coff-debug-directory "$dir/$binary")
    printf '%s\n' "$named" | grep -q "PDBFileName: $pdb\$" || fail "$binary names no $pdb in its debug directory"
    guid=$(printf '%s\n' "$named" | sed -n 's/.*PDBGUID: (\(.*\))/\1/p' | tr -d ' ')
    [ -f "$work/$debug_folder/$pdb" ] || fail "the debug zip has no $pdb"
    summary=$(llvm-pdbutil dump -summary "$work/$debug_folder/$pdb")
    pdb_guid=$(printf '%s\n' "$summary" | sed -n 's/.*GUID: {\(.*\)}.*/\1/p' | tr -d '-')
    [ -n "$guid" ] && [ "$(guid_bytes "$pdb_guid")" = "$guid" ] ||
        fail "$pdb is not the PDB of $binary (GUID $pdb_guid, the binary's $guid)"
    llvm-pdbutil dump -publics "$work/$debug_folder/$pdb" | grep -q "\`_\{0,1\}$public_name\`" ||
        fail "$pdb does not name $public_name"
done

# Line ends: CRLF in every text file, the header and the export list the
# project's own apart from them.
for text in README.txt NEWS.txt THIRD-PARTY-NOTICES.txt LICENSE.txt vorlan.h vorlan.def hidapi/LICENSE.txt \
    examples/list_cards.c examples/tour.c examples/csharp/Vorlan.cs examples/csharp/Example.cs \
    hidapi/LICENSE-bsd.txt hidapi/LICENSE-gpl3.txt hidapi/LICENSE-orig.txt $hdf5_files; do
    lf=$(tr -cd '\n' <"$dir/$text" | wc -c)
    crlf=$(grep -c "$(printf '\r')\$" "$dir/$text" || true)
    [ "$lf" -gt 0 ] && [ "$lf" -eq "$crlf" ] || fail "$text has $lf lines, $crlf of them end with CRLF"
done
tr -d '\r' <"$dir/vorlan.h" | cmp -s - "$root/include/vorlan.h" || fail "vorlan.h is not include/vorlan.h"
tr -d '\r' <"$dir/NEWS.txt" | cmp -s - "$root/NEWS" || fail "NEWS.txt is not the sources' NEWS"
grep -q "^vorlan $version (" "$dir/NEWS.txt" || fail "NEWS.txt has no entry for $version"
# The .def file names the DLL and exactly the names of the export list.
tr -d '\r' <"$dir/vorlan.def" | sed -n '1p' | grep -q -x 'LIBRARY vorlan.dll' || fail "vorlan.def names another DLL"
tr -d '\r' <"$dir/vorlan.def" | sed -n '/^EXPORTS$/,$p' | sed '1d; s/^[[:space:]]*//' | LC_ALL=C sort >"$work/def-names"
LC_ALL=C sort "$root/src/exports.txt" | cmp -s - "$work/def-names" ||
    fail "vorlan.def does not list exactly the names of src/exports.txt"

# Every entry of both zips dated from the commit (else SOURCE_DATE_EPOCH,
# else 2000-01-01), to the two seconds a zip's date counts.
epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
[ -n "$epoch" ] || epoch=${SOURCE_DATE_EPOCH:-946684800}
python3 - "$epoch" "$zip" "$debug_zip" <<'PY' || fail "entries are not dated from the commit"
import sys, time, zipfile
wanted = time.gmtime(int(sys.argv[1]))[:6]
for name in sys.argv[2:]:
    for entry in zipfile.ZipFile(name).infolist():
        got = entry.date_time
        if abs(time.mktime(got + (0, 0, 0)) - time.mktime(wanted + (0, 0, 0))) > 2:
            print(f"{name}: {entry.filename} dated {got}, not {wanted}")
            sys.exit(1)
PY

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
# The README's MinGW commands, as written, build the examples: against
# vorlan.dll, and against vorlan-simulated.dll to try the simulated card.
grep '^ *gcc -I\. ' "$dir/README.txt" | tr -d '\r' | sed 's/^ *gcc /'"$triple"'-gcc /' >"$work/commands"
[ "$(wc -l <"$work/commands")" -eq 2 ] || fail "README.txt gives $(wc -l <"$work/commands") gcc commands, not 2"
(cd "$dir" && sh -e "$work/commands") || fail "README.txt's gcc commands fail"
"$objdump" -p "$dir/list_cards.exe" | grep -q 'DLL Name: vorlan\.dll' || fail "list_cards.exe does not use vorlan.dll"
"$objdump" -p "$dir/tour_sim.exe" | grep -q 'DLL Name: vorlan-simulated\.dll' ||
    fail "tour_sim.exe does not use vorlan-simulated.dll"
rm -f "$dir/list_cards.exe" "$dir/tour_sim.exe"
"$triple-gcc" -I"$dir" -o "$work/tour.exe" "$dir/examples/tour.c" "$dir/vorlan-simulated.lib" ||
    fail "vorlan-simulated.lib does not link tour.c"
"$objdump" -p "$work/tour.exe" | grep -q 'DLL Name: vorlan-simulated\.dll' ||
    fail "a program linked with vorlan-simulated.lib does not use vorlan-simulated.dll"
llvm-ar t "$dir/vorlan.lib" >/dev/null || fail "vorlan.lib is no valid archive"
llvm-nm "$dir/vorlan.lib" 2>/dev/null | grep -q "__imp_.*SetZunOnce" || fail "vorlan.lib lacks SetZunOnce"

for phrase in "ctypes.CDLL" "ctypes.WinDLL" "cdecl" "LabVIEW" "Calling convention \"C\"" "2000 ms"; do
    grep -q -F "$phrase" "$dir/README.txt" || fail "README.txt does not mention $phrase"
done
grep -q "Redistribution and use in source and binary forms" "$dir/LICENSE.txt" || fail "LICENSE.txt is no BSD license"
# hidapi's license names the texts it offers; each must be beside it.
for named in $(grep -o 'LICENSE-[a-z0-9]*\.txt' "$dir/hidapi/LICENSE.txt" | sort -u); do
    [ -s "$dir/hidapi/$named" ] || fail "hidapi/LICENSE.txt names $named, which is not beside it"
done
grep -q "Redistribution and use in source and binary forms" "$dir/hidapi/LICENSE-bsd.txt" ||
    fail "hidapi/LICENSE-bsd.txt is no BSD license"
grep -q "GNU GENERAL PUBLIC LICENSE" "$dir/hidapi/LICENSE-gpl3.txt" || fail "hidapi/LICENSE-gpl3.txt is no GPL"
for notice in "MinGW-w64 runtime" "Zope Public License" "gdtoa" "Lucent Technologies" "winpthreads" \
    "Lockless Inc." "GCC Runtime Library Exception" "HDF5 (Hierarchical Data Format 5) Software Library" \
    "zlib (Copyright (C) 1995-2022 Jean-loup Gailly"; do
    grep -q -F "$notice" "$dir/THIRD-PARTY-NOTICES.txt" || fail "THIRD-PARTY-NOTICES.txt lacks $notice"
done
for fact in 3200 81967 "U32" "Run in any thread" "non-reentrant" "64 ms" "193" "Windows Vista" \
    "Visual C++" "argtypes" "restype" "GetZunData(0, values" "-258" "CallingConvention.Cdecl" \
    "Prefer 32-bit" "VBA" "stdcall" 'decode("latin-1")' "Latin-1" "vorlan-simulated.lib" \
    "cl /nologo"; do
    grep -q -F -e "$fact" "$dir/README.txt" || fail "README.txt does not say $fact"
done
echo "$zip holds what a Windows package holds"
