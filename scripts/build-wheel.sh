#!/usr/bin/env bash
# Builds the Python wheel, offline: the two card libraries, then the wheel
# that carries them beside the package.
#
#   scripts/build-wheel.sh [--build DIR] [--out DIR]
#
# Without --build it configures and builds the libraries in build-wheel/;
# with --build it takes the libraries of that build tree as they are. The
# wheel is written to --out (default dist/) and its path printed:
#   pip install dist/vorlan-*.whl
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=""
out="$root/dist"
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift ;;
        --out) out=$2; shift ;;
        -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "build-wheel.sh: unknown argument: $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done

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
