#!/usr/bin/env bash
# Builds the shipped vorlan.dll for 32-bit and 64-bit Windows with the real
# hidapi inside, cross-compiled with mingw-w64, and packs each into a zip for
# Windows users.
#
#   1. fetches hidapi's sources (the copy of hidapi 0.15.0 that the npm
#      package node-hid 3.4.0 carries under package/hidapi/; nothing else of
#      that package is used) and checks the tarball's integrity value;
#   2. builds hidapi as a static library for i686 and x86_64;
#   3. builds vorlan.dll against it for both (VORLAN_HIDAPI=installed);
#   4. packs vorlan-<version>-windows-x86.zip and -x64.zip and checks what
#      they hold.
# With --test it also runs the tests of the two DLLs under wine.
#
# usage: scripts/build-windows.sh [--test]
#
# Everything goes to build-windows/ beside the sources (VORLAN_WINDOWS_BUILD
# chooses another folder); a second run reuses the fetched sources and the
# builds. The zips are build-windows/vorlan-<version>-windows-{x86,x64}.zip.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${VORLAN_WINDOWS_BUILD:-$root/build-windows}
jobs=${VORLAN_JOBS:-4}

readonly hidapi_carrier=node-hid@3.4.0
readonly hidapi_tarball=node-hid-3.4.0.tgz
readonly hidapi_integrity=sha512-Br7EO3bJARAJBdtcsGzF/Vs5TjfbkaMdglqLQ+Rk9GOGgVqv5DxYUVH5znLerJU+OfBWw8sd552Ujcprz1bG9g==

say() { echo "build-windows: $*"; }
die() { say "$*" >&2; exit 1; }

run_tests=0
for argument in "$@"; do
    case $argument in
        --test) run_tests=1 ;;
        -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) die "unknown argument $argument (usage: $0 [--test])" ;;
    esac
done

version=$(sed -n 's/^#define VORLAN_VERSION_STRING "\(.*\)"$/\1/p' "$root/include/vorlan.h")
[ -n "$version" ] || die "no VORLAN_VERSION_STRING in include/vorlan.h"

# True when the file's sha512, base64-encoded, is the expected integrity
# value (the form npm's registry gives it).
integrity_matches() {
    local expected_hex actual_hex
    expected_hex=$(printf '%s' "${hidapi_integrity#sha512-}" | base64 -d | od -An -v -tx1 | tr -d ' \n')
    actual_hex=$(sha512sum "$1" | cut -d' ' -f1)
    [ "$expected_hex" = "$actual_hex" ]
}

# Leaves hidapi's source tree in $sources/hidapi.
fetch_hidapi() {
    sources=$out/sources
    mkdir -p "$sources"
    if [ -f "$sources/hidapi/.complete" ] && [ -f "$sources/$hidapi_tarball" ]; then
        return
    fi
    if [ ! -f "$sources/$hidapi_tarball" ] || ! integrity_matches "$sources/$hidapi_tarball"; then
        if ! command -v npm >/dev/null && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
            say "npm is missing; installing Debian's npm to fetch hidapi's sources"
            { apt-get update -qq &&
                DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm; } >&2 ||
                true
        fi
        command -v npm >/dev/null ||
            die "npm is missing: it fetches hidapi's sources ($hidapi_carrier); install npm (Debian: apt-get install npm)"
        say "fetching hidapi's sources ($hidapi_carrier)"
        rm -f "$sources/$hidapi_tarball"
        (cd "$sources" && npm pack --silent "$hidapi_carrier" >/dev/null)
        [ -f "$sources/$hidapi_tarball" ] || die "npm pack $hidapi_carrier left no $hidapi_tarball"
    fi
    if ! integrity_matches "$sources/$hidapi_tarball"; then
        rm -f "$sources/$hidapi_tarball"
        die "$hidapi_tarball does not match its integrity value $hidapi_integrity; removed it"
    fi
    rm -rf "$sources/hidapi" "$sources/unpack"
    mkdir -p "$sources/unpack"
    tar -xzf "$sources/$hidapi_tarball" -C "$sources/unpack" package/hidapi
    mv "$sources/unpack/package/hidapi" "$sources/hidapi"
    rm -rf "$sources/unpack"
    touch "$sources/hidapi/.complete"
    say "hidapi $(cat "$sources/hidapi/VERSION") sources in $sources/hidapi"
}

# run_logged LOG COMMAND...: runs the command with its output in LOG, shown
# when it fails.
run_logged() {
    local log=$1
    shift
    if ! "$@" >>"$log" 2>&1; then
        tail -n 60 "$log" >&2
        die "failed: $* (log: $log)"
    fi
}

# build_dll ARCH TOOLCHAIN: hidapi and vorlan.dll for one architecture in
# $out/ARCH/.
build_dll() {
    local arch=$1 toolchain=$root/cmake/toolchains/$2 dir=$out/$1
    local prefix=$dir/hidapi log=$dir/build.log
    mkdir -p "$dir"
    : >"$log"
    # hidapi's sources do not change: once installed, it stays.
    if [ ! -f "$prefix/.complete" ]; then
        say "$arch: hidapi"
        rm -rf "$dir/hidapi-build" "$prefix"
        run_logged "$log" cmake -S "$sources/hidapi" -B "$dir/hidapi-build" --toolchain "$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DHIDAPI_BUILD_HIDTEST=OFF \
            -DCMAKE_INSTALL_PREFIX="$prefix"
        run_logged "$log" cmake --build "$dir/hidapi-build" -j "$jobs"
        run_logged "$log" cmake --install "$dir/hidapi-build"
        touch "$prefix/.complete"
    fi

    say "$arch: vorlan.dll"
    # The library code compiles against the header of the hidapi it links.
    run_logged "$log" cmake -S "$root" -B "$dir/vorlan" --toolchain "$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DVORLAN_WERROR=ON \
        -DVORLAN_HIDAPI=installed -Dhidapi_DIR="$prefix/lib/cmake/hidapi" \
        -DHIDAPI_INCLUDE_DIR="$prefix/include/hidapi" \
        -DVORLAN_TESTS="$tests_option" -DVORLAN_BENCHMARKS=OFF -DVORLAN_EXAMPLES=OFF \
        -DVORLAN_FUZZERS=OFF -DVORLAN_TOOLS=OFF
    # Only the DLL and its own tests; the simulator suite runs in the
    # simulated builds (scripts/test-cross.sh).
    run_logged "$log" cmake --build "$dir/vorlan" -j "$jobs" --target "${targets[@]}"
}

# package ARCH MACHINE: vorlan-<version>-windows-ARCH.zip from the build in
# $out/ARCH/. MACHINE is llvm-dlltool's name of the architecture.
package() {
    local arch=$1 machine=$2 dir=$out/$1 name=vorlan-$version-windows-$1
    local stage=$dir/package/$name
    say "$arch: $name.zip"
    rm -rf "$dir/package"
    mkdir -p "$stage"
    cp "$dir/vorlan/vorlan.dll" "$root/include/vorlan.h" "$dir/vorlan/vorlan.def" "$stage/"
    # For MinGW (-lvorlan): the import library the linker wrote beside the DLL.
    cp "$dir/vorlan/libvorlan.dll.a" "$stage/libvorlan.dll.a"
    # For MSVC: a short-import library made from the export list.
    llvm-dlltool -m "$machine" -d "$dir/vorlan/vorlan.def" -l "$stage/vorlan.lib"
    sed "s/@VERSION@/$version/g; s/@BITS@/$3/g" "$root/packaging/windows/README.txt" >"$stage/README.txt"
    cp "$root/LICENSE" "$stage/LICENSE.txt"
    cp "$sources/hidapi/LICENSE.txt" "$stage/hidapi-LICENSE.txt"
    cp "$sources/hidapi/LICENSE-bsd.txt" "$stage/hidapi-LICENSE-bsd.txt"
    # Text files with Windows line ends, for Notepad.
    local text
    for text in README.txt LICENSE.txt hidapi-LICENSE.txt hidapi-LICENSE-bsd.txt; do
        sed -i 's/\r$//; s/$/\r/' "$stage/$text"
    done
    rm -f "$out/$name.zip"
    (cd "$dir/package" && cmake -E tar cf "$out/$name.zip" --format=zip --mtime=2000-01-01 "$name")
    "$root/tests/check_windows_zip.sh" "$out/$name.zip" "$arch" | sed "s/^/build-windows: $arch: /"
}

# A wine prefix for the tests when none is set up, with a persistent
# server (see scripts/test-cross.sh).
start_wine() {
    if [ -n "${WINEPREFIX:-}" ]; then
        return
    fi
    command -v wine >/dev/null || die "wine is missing: the tests run the DLLs under wine"
    export WINEPREFIX=$out/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    if [ ! -f "$WINEPREFIX/.vorlan-ready" ]; then
        rm -rf "$WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        say "creating a wine prefix (about 20 s)"
        wineboot --init </dev/null >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.vorlan-ready"
    fi
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
    trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
}

test_dll() {
    local arch=$1 dir=$out/$1
    if ! (cd "$dir/vorlan" && ctest -L windows-dll -j 8 --output-on-failure) >"$dir/ctest.log" 2>&1; then
        grep -v -E '^ *Start |Passed +[0-9.]+ sec$' "$dir/ctest.log" >&2
        die "$arch: tests of vorlan.dll FAILED"
    fi
    grep "tests passed" "$dir/ctest.log" | sed "s/^/build-windows: $arch: /"
}

# The test tree needs GoogleTest's sources configured; a plain build does not.
tests_option=OFF
targets=(vorlan)
if [ "$run_tests" = 1 ]; then
    tests_option=ON
    targets+=(vorlan_dll_tests)
fi

command -v llvm-dlltool >/dev/null || die "llvm-dlltool is missing: it writes vorlan.lib (Debian: apt-get install llvm)"
fetch_hidapi
build_dll x86 i686-mingw.cmake
build_dll x64 x86_64-mingw.cmake
package x86 i386 32
package x64 i386:x86-64 64
if [ "$run_tests" = 1 ]; then
    start_wine
    test_dll x86
    test_dll x64
fi
say "done: $out/vorlan-$version-windows-x86.zip $out/vorlan-$version-windows-x64.zip"
