#!/usr/bin/env bash
# Builds the Python wheels, offline: the card libraries, then a wheel that
# carries them beside the package.
#
#   scripts/build-wheel.sh [--build DIR] [--out DIR]
#   scripts/build-wheel.sh --windows [--windows-build DIR] [--out DIR]
#
# Without --build it configures and builds the Linux libraries in
# build-wheel/; with --build it takes the libraries of that build tree as
# they are. --windows builds the two Windows wheels instead (win32 and
# win_amd64, with the vorlan.dll and vorlan-simulated.dll of the Windows
# zips inside, byte for byte): it runs scripts/build-windows.sh first, or
# with --windows-build DIR takes that folder's zips as they are. The wheels are written to --out
# (default dist/) and their paths printed:
#   pip install dist/vorlan-*.whl
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=""
out="$root/dist"
windows=0
windows_build=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift ;;
        --out) out=$2; shift ;;
        --windows) windows=1 ;;
        --windows-build) windows=1; windows_build=$2; shift ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "build-wheel.sh: unknown argument: $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done

if [ "$windows" = 1 ]; then
    if [ -z "$windows_build" ]; then
        windows_build=${VORLAN_WINDOWS_BUILD:-$root/build-windows}
        # Its progress goes to stderr: stdout names the wheels alone.
        VORLAN_WINDOWS_BUILD=$windows_build "$root/scripts/build-windows.sh" >&2
    fi
    version=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import build_wheel; print(build_wheel.project_version())' "$root/python")
    for arch in x86 x64; do
        # The DLLs of the build, and the zip that ships them with their notices.
        zip="$windows_build/vorlan-$version-windows-$arch.zip"
        if [ ! -f "$zip" ]; then
            echo "build-wheel.sh: $zip is missing; run scripts/build-windows.sh" >&2
            exit 1
        fi
        python3 "$root/python/build_wheel.py" --from-zip "$zip" --out "$out"
    done
    exit 0
fi

if [ -z "$build" ]; then
    build="$root/build-wheel"
    log="$build/build-wheel.log"
    mkdir -p "$build"
    if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=OFF \
               -DVORLAN_TESTS=OFF -DVORLAN_BENCHMARKS=OFF -DVORLAN_EXAMPLES=OFF &&
           cmake --build "$build" --target vorlan vorlan_simulated_card -j 4; } >"$log" 2>&1; then
        cat "$log" >&2
        echo "build-wheel.sh: building the libraries failed (log above, in $log)" >&2
        exit 1
    fi
fi

exec python3 "$root/python/build_wheel.py" --build "$build" --out "$out"
