#!/bin/sh
# Builds and runs the simulator test suite for the targets other than the
# host: 32-bit x86 Linux (with libvorlan.so for i386 and its export check),
# and 32-bit and 64-bit Windows (vorlan.dll with its export and import
# checks; the tests run under wine). Installs the cross compilers, the i386
# libraries and wine first when they are missing (needs root).
#
# Build trees: build-i386, build-win32 and build-win64 at the top of the
# source tree, and build-wine-prefix for wine's files. Exits non-zero when
# any build or test fails.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 4)

packages="cmake googletest g++-multilib libhidapi-dev:i386 libudev-dev:i386
g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64 llvm"

install_missing() {
    missing=""
    for package in $packages; do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
        [ "$status" = installed ] || missing="$missing $package"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "test-cross: missing packages:$missing; run as root to install them" >&2
        return 1
    fi
    echo "test-cross: installing$missing"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386 || return 1
    fi
    apt-get update || return 1
    # shellcheck disable=SC2086 # one word per package
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
}

# A wine prefix of our own, made once and kept, and a persistent wine
# server: without one, every test waits about 3 s for the server to let go
# of its output.
start_wine() {
    export WINEPREFIX="$root/build-wine-prefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    if [ ! -f "$WINEPREFIX/.vorlan-ready" ]; then
        rm -rf "$WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        echo "test-cross: creating the wine prefix (about 20 s)"
        wineboot --init </dev/null >/dev/null 2>&1 || return 1
        wineserver -w
        touch "$WINEPREFIX/.vorlan-ready"
    fi
    wineserver -p </dev/null >/dev/null 2>&1
    # The first program started after the server would otherwise hang.
    wine cmd /c exit </dev/null >/dev/null 2>&1
}

stop_wine() {
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k </dev/null >/dev/null 2>&1 || true
    fi
}

# build_and_test NAME TOOLCHAIN [CMAKE-OPTION...]: configures, builds and
# runs ctest in build-NAME; the logs stay there and are shown when a step
# fails.
build_and_test() {
    name=$1
    toolchain=$2
    shift 2
    build="$root/build-$name"
    echo "test-cross: $name"
    mkdir -p "$build"
    if ! { cmake -S "$root" -B "$build" --toolchain "$root/cmake/toolchains/$toolchain" \
               -DVORLAN_WERROR=ON -DVORLAN_REQUIRE_TEST_DEPS=ON \
               -DVORLAN_BENCHMARKS=OFF -DVORLAN_EXAMPLES=OFF -DVORLAN_FUZZERS=OFF -DVORLAN_TOOLS=OFF "$@" &&
           cmake --build "$build" -j "$jobs"; } >"$build/build.log" 2>&1; then
        cat "$build/build.log"
        echo "test-cross: $name: build FAILED (log: $build/build.log)"
        return 1
    fi
    if ! (cd "$build" && ctest -j "$jobs" --output-on-failure) >"$build/ctest.log" 2>&1; then
        grep -v -E '^ *Start |Passed +[0-9.]+ sec$' "$build/ctest.log"
        echo "test-cross: $name: tests FAILED"
        return 1
    fi
    grep "tests passed" "$build/ctest.log" | sed "s/^/test-cross: $name: /"
}

install_missing || exit 1

failed=""
build_and_test i386 i386-linux.cmake || failed="$failed i386"

trap stop_wine EXIT
trap 'exit 130' INT TERM
if start_wine; then
    # The simulator suites run on vorlan-simulated.dll.
    build_and_test win32 i686-mingw.cmake -DVORLAN_HIDAPI=simulated || failed="$failed win32"
    build_and_test win64 x86_64-mingw.cmake -DVORLAN_HIDAPI=simulated || failed="$failed win64"
    # The shipped vorlan.dll of both bitnesses with the real hidapi, its
    # tests under wine, and the zip packages.
    "$root/scripts/build-windows.sh" --test || failed="$failed windows-dll"
else
    echo "test-cross: wine does not start"
    failed="$failed win32 win64"
fi

if [ -n "$failed" ]; then
    echo "test-cross: FAILED:$failed"
    exit 1
fi
echo "test-cross: all cross suites passed"
