#!/bin/sh
# The C# binding (examples/csharp/Vorlan.cs) and its example, compiled with
# Debian's mono-mcs and run with mono on the simulated card library: the
# binding declares exactly the nine card functions of the export list,
# each cdecl, and the example lists two cards one a line and reads a block
# of 960 values. Mono finds the library under the binding's "vorlan.dll"
# through a dllmap in the program's .config file.
# Usage: csharp_example_test.sh MCS MONO SIMULATED-LIBRARY EXPORT-LIST
set -eu
mcs=$1
mono=$2
library=$3
exports=$4
here=$(cd "$(dirname "$0")" && pwd)
sources=$(dirname "$here")/examples/csharp
fail() { echo "csharp_example_test: $*"; exit 1; }
if [ ! -x "$mcs" ] || [ ! -x "$mono" ]; then
    echo "csharp_example_test: no mcs or mono here (Debian: mono-mcs mono-runtime): skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The nine card functions, no more: hidapi's names follow them in the list.
sed -n 's/.*static extern int \([A-Za-z]*\)(.*/\1/p' "$sources/Vorlan.cs" | sort >"$work/declared"
grep -v '^hid_' "$exports" | sort >"$work/wanted"
diff "$work/wanted" "$work/declared" >&2 || fail "Vorlan.cs declares other functions than the export list's card functions"
imports=$(grep -c 'DllImport(Library, CallingConvention = CallingConvention.Cdecl)' "$sources/Vorlan.cs")
[ "$imports" -eq 9 ] || fail "$imports of the nine functions are declared cdecl"

"$mcs" -nologo -warnaserror -out:"$work/Example.exe" "$sources/Example.cs" "$sources/Vorlan.cs" ||
    fail "the example does not compile"
printf '<configuration>\n  <dllmap dll="vorlan.dll" target="%s"/>\n</configuration>\n' "$library" \
    >"$work/Example.exe.config"
VORLAN_SIMULATED_CARDS=2 VORLAN_SIMULATED_CLOCK=virtual "$mono" "$work/Example.exe" >"$work/out" ||
    fail "the example failed: $(cat "$work/out")"
cat >"$work/expected" <<'TEXT'
slot 0: Vorlan (simulated),Simulated card 1
slot 1: Vorlan (simulated),Simulated card 2
TEXT
sed -n '/^slot /p' "$work/out" | diff "$work/expected" - || fail "the cards are listed otherwise"
grep -q '^result [0-9]*, kind 34, 960 values: ' "$work/out" || fail "the block: $(cat "$work/out")"
grep -q "^this process is $(getconf LONG_BIT)-bit" "$work/out" || fail "the bitness: $(head -1 "$work/out")"
echo "csharp_example_test: the binding's nine functions work under mono on the simulated card"
