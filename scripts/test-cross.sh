#!/usr/bin/env bash
# Builds and runs the simulator test suite for the targets other than the
# host: 32-bit x86 Linux (with libvorlan.so for i386 and its export check),
# and 32-bit and 64-bit Windows (vorlan.dll with its export and import
# checks; the tests run under wine). Installs the cross compilers, the i386
# libraries and wine first when they are missing (as root: through sudo
# when not root).
#
# Build trees: build-i386, build-win32 and build-win64 at the top of the
# source tree, and build-wine-prefix for wine's files. Exits non-zero when
# any build or test fails.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

root=$vorlan_root
jobs=$(nproc 2>/dev/null || echo 4)

packages=(cmake googletest g++-multilib libhidapi-dev:i386 libudev-dev:i386
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64 llvm)

# A wine prefix of our own, made once and kept, and a persistent wine
# server: without one, every test waits about 3 s for the server to let go
# of its output.
start_wine() {
    wine_prepare_prefix "$root/build-wine-prefix" && wine_start_server
}

stop_wine() {
    if [ -n "${WINEPREFIX:-}" ]; then
        wine_stop_server
    fi
}

# build_and_test NAME TOOLCHAIN [CMAKE-OPTION...]: configures, builds and
# runs ctest in build-NAME; the logs stay there and are shown when a step
# fails.
build_and_test() {
    local name=$1 toolchain=$2 build=$root/build-$1 line
    shift 2
    say "$name"
    mkdir -p "$build"
    if ! { cmake -S "$root" -B "$build" --toolchain "$root/cmake/toolchains/$toolchain" \
               -DVORLAN_WERROR=ON -DVORLAN_REQUIRE_TEST_DEPS=ON \
               -DVORLAN_BENCHMARKS=OFF -DVORLAN_EXAMPLES=OFF -DVORLAN_FUZZERS=OFF -DVORLAN_TOOLS=OFF "$@" &&
           cmake --build "$build" -j "$jobs"; } >"$build/build.log" 2>&1; then
        cat "$build/build.log" >&2
        say "$name: build FAILED (log: $build/build.log)"
        return 1
    fi
    if ! (cd "$build" && ctest -j "$jobs" --output-on-failure) >"$build/ctest.log" 2>&1; then
        grep -v -E '^ *Start |Passed +[0-9.]+ sec$' "$build/ctest.log" >&2
        # Rarely (about once in a few thousand runs, not reproducible) a
        # 32-bit test program under wine crashes as it exits, after every
        # check passed. A test that fails again is a failure; one that passes
        # when run alone again is named, and the suite goes on.
        if [ "$name" = i386 ] ||
            ! (cd "$build" && ctest --rerun-failed --output-on-failure) >"$build/ctest-again.log" 2>&1; then
            say "$name: tests FAILED"
            return 1
        fi
        say "$name: these failed under wine and passed when run again:"
        sed -n '/^The following tests FAILED:/,/^Errors/p' "$build/ctest.log" | grep -E '^[[:space:]]+[0-9]+ - ' |
            while IFS= read -r line; do say "$name:   $line"; done
        return 0
    fi
    grep "tests passed" "$build/ctest.log" | while IFS= read -r line; do say "$name: $line"; done
}

need_packages --no-recommends "${packages[@]}" || exit 1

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
    # The Windows wheels, from the DLLs just built.
    "$root/python/tests/windows_wheels_test.sh" || failed="$failed windows-wheels"
else
    say "wine does not start"
    failed="$failed win32 win64"
fi

[ -z "$failed" ] || die "FAILED:$failed"
say "all cross suites passed"
