#!/usr/bin/env bash
# hdf5_probe.exe under wine writes its file, and h5py on Linux reads back
# every value, the filters and the attribute (hdf5_probe_check.py); the
# program imports only Windows' own DLLs.
#
# usage: hdf5_probe_test.sh WINE PROBE OBJDUMP
set -eu
wine=$1
probe=$2
objdump=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

foreign=$("$objdump" -p "$probe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
    grep -v -i -x -E 'kernel32\.dll|msvcrt\.dll|advapi32\.dll|ws2_32\.dll' || true)
if [ -n "$foreign" ]; then
    echo "FAIL $(basename "$probe") imports DLLs that do not come with Windows: $foreign"
    exit 1
fi
# Debian's python3 has h5py (python3-h5py); another python3 on PATH may not.
python=/usr/bin/python3
if ! "$python" -c 'import h5py' 2>/dev/null; then
    echo "h5py is missing (Debian: apt-get install python3-h5py)"
    exit 1
fi
# Enough values for several chunks of each dataset, and a last piece that
# ends inside one.
count=1500000
# (wine gives the console output CRLF line ends.)
(cd "$work" && "$wine" "$probe" probe.h5 "$count") </dev/null | tr -d '\r' >"$work/out"
cat "$work/out"
# The same HDF5 as the Linux build's (Debian's, which h5py uses).
linux_version=$("$python" -c 'import h5py; print(h5py.version.hdf5_version)')
if ! grep -q -x "HDF5 $linux_version" "$work/out"; then
    echo "FAIL $(basename "$probe") has another HDF5 than Linux's $linux_version"
    exit 1
fi
grep -q -x "written $count" "$work/out" || { echo "FAIL $(basename "$probe") did not write $count values"; exit 1; }
"$python" "$here/hdf5_probe_check.py" "$work/probe.h5" "$count"
