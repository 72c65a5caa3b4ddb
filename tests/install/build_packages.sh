#!/usr/bin/env bash
# Builds the Debian packages of a build tree into a directory, showing cpack's
# log only when it fails.
# usage: build_packages.sh CPACK BUILD-DIR OUTPUT-DIR
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 CPACK BUILD-DIR OUTPUT-DIR" >&2; exit 2; }
cpack=$1 build=$2 out=$3
mkdir -p "$out"
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" "$out"/_CPack_Packages/*/DEB/*/PreinstallOutput.log >&2 2>/dev/null || true
    echo "cpack failed" >&2
    exit 1
fi
