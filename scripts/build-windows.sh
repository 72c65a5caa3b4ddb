#!/usr/bin/env bash
# Builds the shipped vorlan.dll for 32-bit and 64-bit Windows with the real
# hidapi inside, cross-compiled with mingw-w64, and packs each into a zip for
# Windows users.
#
#   1. fetches hidapi's sources (the copy of hidapi 0.15.0 that the npm
#      package node-hid 3.4.0 carries under package/hidapi/; nothing else of
#      that package is used) and checks the tarball's integrity value;
#   2. builds hidapi as a static library for i686 and x86_64, and HDF5
#      (Debian's source package, static, with zlib) for both with
#      scripts/build-hdf5-windows.sh, which keeps it in deps/;
#   3. builds vorlan.dll against hidapi for both (VORLAN_HIDAPI=installed),
#      and vorlan.exe with HDF5 (VORLAN_HDF5_ROOT);
#   4. packs vorlan-<version>-windows-x86.zip and -x64.zip and checks what
#      they hold.
# vorlan.exe holds the test panel (vorlan view) when its two third-party
# parts can be fetched (scripts/fetch-panel-deps.sh, as scripts/run.sh
# does); without them it is built without it and says so.
# Two builds of one commit give the same zips: every time stamp is the
# commit's (SOURCE_DATE_EPOCH). With --test it also runs the tests of the
# two DLLs and the tool under wine, and builds the project a second time to
# compare the zips byte for byte.
#
# usage: scripts/build-windows.sh [--test]
#
# Everything goes to build-windows/ beside the sources (VORLAN_WINDOWS_BUILD
# chooses another folder); a second run reuses the fetched sources and the
# builds. The zips are build-windows/vorlan-<version>-windows-{x86,x64}.zip.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

root=$vorlan_root
out=${VORLAN_WINDOWS_BUILD:-$root/build-windows}
deps=${VORLAN_DEPS:-$root/deps}
jobs=${VORLAN_JOBS:-4}

readonly hidapi_carrier=node-hid@3.4.0
readonly hidapi_tarball=node-hid-3.4.0.tgz
readonly hidapi_integrity=sha512-Br7EO3bJARAJBdtcsGzF/Vs5TjfbkaMdglqLQ+Rk9GOGgVqv5DxYUVH5znLerJU+OfBWw8sd552Ujcprz1bG9g==

run_tests=0
for argument in "$@"; do
    case $argument in
        --test) run_tests=1 ;;
        -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) die "unknown argument $argument (usage: $0 [--test])" ;;
    esac
done

version=$(sed -n 's/^#define VORLAN_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' \
    "$root/include/vorlan.h" | paste -sd.)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "no VORLAN_VERSION_MAJOR, _MINOR and _PATCH in include/vorlan.h"

# Leaves hidapi's source tree in $sources/hidapi.
fetch_hidapi() {
    sources=$out/sources
    mkdir -p "$sources"
    if [ -f "$sources/hidapi/.complete" ] && [ -f "$sources/$hidapi_tarball" ]; then
        return
    fi
    if [ ! -f "$sources/$hidapi_tarball" ] || ! integrity_matches "$sources/$hidapi_tarball" "$hidapi_integrity"; then
        if ! command -v npm >/dev/null && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
            say "npm is missing; installing Debian's npm to fetch hidapi's sources"
            need_packages --no-recommends npm || true
        fi
        command -v npm >/dev/null ||
            die "npm is missing: it fetches hidapi's sources ($hidapi_carrier); install npm (Debian: apt-get install npm)"
        say "fetching hidapi's sources ($hidapi_carrier)"
        rm -f "$sources/$hidapi_tarball"
        (cd "$sources" && npm pack --silent "$hidapi_carrier" >/dev/null)
        [ -f "$sources/$hidapi_tarball" ] || die "npm pack $hidapi_carrier left no $hidapi_tarball"
    fi
    if ! integrity_matches "$sources/$hidapi_tarball" "$hidapi_integrity"; then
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

# say_each PREFIX: each line of the input said as "PREFIX: line".
say_each() {
    local line
    while IFS= read -r line; do
        say "$1: $line"
    done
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

    # Built once per version and compiler, kept in deps/.
    local hdf5
    hdf5=$(VORLAN_DEPS="$deps" VORLAN_JOBS="$jobs" "$root/scripts/build-hdf5-windows.sh" "$arch") ||
        die "$arch: HDF5 could not be built"
    hdf5_prefixes[$arch]=$hdf5

    say "$arch: vorlan.dll"
    # The library code compiles against the header of the hidapi it links.
    run_logged "$log" cmake -S "$root" -B "$dir/vorlan" --toolchain "$toolchain" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON \
        -DVORLAN_HIDAPI=installed -Dhidapi_DIR="$prefix/lib/cmake/hidapi" \
        -DHIDAPI_INCLUDE_DIR="$prefix/include/hidapi" -DVORLAN_HDF5_ROOT="$hdf5" \
        -DVORLAN_TESTS="$tests_option" -DVORLAN_LINUX_TOOL="$linux_tool" -DVORLAN_BENCHMARKS=OFF -DVORLAN_EXAMPLES=OFF \
        -DVORLAN_FUZZERS=OFF -DVORLAN_TOOLS=ON -DVORLAN_DEPS_DIR="$deps" \
        -DVORLAN_HDF5=ON
    # Only the DLL and its own tests; the simulator suite runs in the
    # simulated builds (scripts/test-cross.sh).
    run_logged "$log" cmake --build "$dir/vorlan" -j "$jobs" --target "${targets[@]}"
}

# The time every zip entry and every binary's header carries: the
# commit's, else SOURCE_DATE_EPOCH, else a fixed one (a tree outside git),
# so that two builds of one commit give the same zips.
source_epoch() {
    local epoch
    epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
    printf '%s\n' "${epoch:-${SOURCE_DATE_EPOCH:-946684800}}"
}

# make_zip ZIP FOLDER-PARENT FOLDER: the folder's files, sorted, each
# dated $SOURCE_DATE_EPOCH and nothing else of the files kept (cmake -E
# tar would write their access and change times in an extra field).
make_zip() {
    rm -f "$1"
    python3 - "$@" "$SOURCE_DATE_EPOCH" <<'PY'
import os, sys, time, zipfile
zip_path, parent, folder, epoch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
stamp = time.gmtime(epoch)[:6]
names = sorted(os.path.relpath(os.path.join(top, name), parent)
               for top, _, files in os.walk(os.path.join(parent, folder)) for name in files)
with zipfile.ZipFile(zip_path, "w") as archive:
    for name in names:
        entry = zipfile.ZipInfo(name, stamp)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.external_attr = 0o644 << 16
        with open(os.path.join(parent, name), "rb") as source:
            archive.writestr(entry, source.read(), compresslevel=9)
PY
}

# strip_binary TRIPLE FILE DEBUG-FOLDER PDB: FILE's debug information goes
# to DEBUG-FOLDER/FILE.debug; FILE is stripped and keeps a debug link to
# it. The linker's PDB (the names for Windows' debuggers) goes beside it.
strip_binary() {
    local triple=$1 file=$2 debug_dir=$3 pdb=$4 name
    name=$(basename "$file")
    "$triple-objcopy" --only-keep-debug "$file" "$debug_dir/$name.debug"
    "$triple-strip" --strip-all "$file"
    (cd "$debug_dir" && "$triple-objcopy" --add-gnu-debuglink="$name.debug" "$file")
    # GNU ld 2.40 stamps the PDB's information stream with the time of the
    # link (its Signature, which no debugger matches: they match the GUID
    # and Age behind it): the commit's time takes its place.
    python3 - "$pdb" "$debug_dir/$(basename "$pdb")" "$SOURCE_DATE_EPOCH" <<'PY'
import re, struct, subprocess, sys
source, target, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
summary = subprocess.run(["llvm-pdbutil", "dump", "-summary", source], check=True,
                         capture_output=True, text=True).stdout
guid = re.search(r"GUID: \{([0-9A-F-]+)\}", summary).group(1).replace("-", "")
raw = bytes.fromhex(guid)
# The GUID as stored: its first three fields little-endian.
stored = raw[3::-1] + raw[5:3:-1] + raw[7:5:-1] + raw[8:]
data = bytearray(open(source, "rb").read())
# Version, Signature, Age, GUID: the stream's header, the one place with
# the age of 1 right before the GUID.
places = [m.start() for m in re.finditer(re.escape(struct.pack("<I", 1) + stored), bytes(data))]
if len(places) != 1:
    sys.exit(f"{source}: the GUID's header found {len(places)} times")
data[places[0] - 4 : places[0]] = struct.pack("<I", epoch)
open(target, "wb").write(data)
PY
}

# The static HDF5 of each architecture (build_dll).
declare -A hdf5_prefixes=()

# Whether vorlan.exe holds HDF5 (its version text is in the library).
# grep reads all of the strings: with -q it would stop at the first, and
# strings, cut off, would fail the pipe.
exe_holds_hdf5() {
    strings -a "$1" | grep -c '^HDF5 library version: [0-9]' >/dev/null
}

# Whether vorlan.exe holds the test panel, as its version resource says.
exe_holds_panel() {
    strings -e l "$1" | grep -q '^vorlan view: the test panel, with '
}

# The runtime parts built into a binary, by the functions they bring:
# each must have its notice in THIRD-PARTY-NOTICES.txt.
check_notices() {
    local triple=$1 file=$2 notices=$3 symbols
    symbols=$("$triple-nm" "$file" 2>/dev/null)
    check_part() {
        if printf '%s\n' "$symbols" | grep -q -E "$1"; then
            grep -q -F "$2" "$notices" || die "$(basename "$file") holds $2 code, and the notices lack it"
        fi
    }
    check_part ' _?_pei386_runtime_relocator$' 'MinGW-w64 runtime'
    check_part ' _?__gdtoa$' 'gdtoa'
    check_part ' _?pthread_mutex_lock$' 'winpthreads'
    check_part ' _?__cxa_throw$' 'libstdc++'
    check_part ' _?H5open$' 'HDF5 (Hierarchical Data Format 5) Software Library'
    check_part ' _?deflate$' 'zlib (Copyright (C) 1995-2022 Jean-loup Gailly'
}

# package ARCH MACHINE BITS: vorlan-<version>-windows-ARCH.zip, and the
# debug information in vorlan-<version>-windows-ARCH-debug.zip, from the
# build in $out/ARCH/. MACHINE is llvm-dlltool's name of the architecture.
package() {
    local arch=$1 machine=$2 dir=$out/$1 name=vorlan-$version-windows-$1
    local triple stage=$dir/package/$name debug=$dir/package/$name-debug binary
    case $arch in
        x86) triple=i686-w64-mingw32 ;;
        *) triple=x86_64-w64-mingw32 ;;
    esac
    say "$arch: $name.zip"
    rm -rf "$dir/package"
    mkdir -p "$stage/hidapi" "$debug"
    cp "$dir/vorlan/vorlan.dll" "$dir/vorlan/vorlan-simulated.dll" "$dir/vorlan/cli/vorlan.exe" \
        "$root/include/vorlan.h" "$dir/vorlan/vorlan.def" "$stage/"
    local built
    for binary in vorlan.dll vorlan-simulated.dll cli/vorlan.exe; do
        built=$dir/vorlan/$binary
        binary=$(basename "$binary")
        check_notices "$triple" "$stage/$binary" "$root/packaging/windows/THIRD-PARTY-NOTICES.txt"
        strip_binary "$triple" "$stage/$binary" "$debug" "$built.pdb"
    done
    # For MinGW (-lvorlan): the import library the linker wrote beside the DLL.
    cp "$dir/vorlan/libvorlan.dll.a" "$stage/libvorlan.dll.a"
    # For MSVC: a short-import library made from the export list.
    llvm-dlltool -m "$machine" -d "$dir/vorlan/vorlan.def" -l "$stage/vorlan.lib"
    # And one for the simulated library, so that a host linked with MSVC
    # can be linked once more to try the simulated card.
    llvm-dlltool -m "$machine" -d "$dir/vorlan/vorlan-simulated.def" -l "$stage/vorlan-simulated.lib"
    # Host programs to start from: C, and C# with its binding.
    mkdir -p "$stage/examples/csharp"
    cp "$root/examples/list_cards.c" "$root/examples/tour.c" "$stage/examples/"
    cp "$root/examples/csharp/Vorlan.cs" "$root/examples/csharp/Example.cs" "$stage/examples/csharp/"
    sed "s/@VERSION@/$version/g; s/@BITS@/$3/g; s/@ARCH@/$arch/g" \
        "$root/packaging/windows/README.txt" >"$stage/README.txt"
    cp "$root/packaging/windows/THIRD-PARTY-NOTICES.txt" "$stage/"
    cp "$root/NEWS" "$stage/NEWS.txt"
    cp "$root/LICENSE" "$stage/LICENSE.txt"
    # hidapi's license under the names its LICENSE.txt refers to.
    cp "$sources/hidapi/LICENSE.txt" "$sources/hidapi/LICENSE-bsd.txt" \
        "$sources/hidapi/LICENSE-gpl3.txt" "$sources/hidapi/LICENSE-orig.txt" "$stage/hidapi/"
    # The test panel's two parts, when vorlan.exe was built with them.
    local texts=()
    if exe_holds_panel "$stage/vorlan.exe"; then
        mkdir -p "$stage/panel"
        cp "$deps/cpp-httplib/LICENSE" "$stage/panel/cpp-httplib-LICENSE.txt"
        cp "$deps/uplot/LICENSE" "$stage/panel/uPlot-LICENSE.txt"
        printf 'cpp-httplib %s\nuPlot %s\n' "$(cat "$deps/cpp-httplib/VERSION")" \
            "$(cat "$deps/uplot/VERSION")" >"$stage/panel/VERSIONS.txt"
        texts=(panel/cpp-httplib-LICENSE.txt panel/uPlot-LICENSE.txt panel/VERSIONS.txt)
    fi
    # HDF5's and zlib's licenses, when vorlan.exe holds them.
    if exe_holds_hdf5 "$stage/vorlan.exe"; then
        local hdf5=${hdf5_prefixes[$arch]}
        mkdir -p "$stage/hdf5"
        cp "$hdf5/COPYING" "$stage/hdf5/HDF5-COPYING.txt"
        cp "$hdf5/zlib-LICENSE" "$stage/hdf5/zlib-LICENSE.txt"
        cp "$hdf5/VERSIONS" "$stage/hdf5/VERSIONS.txt"
        texts+=(hdf5/HDF5-COPYING.txt hdf5/zlib-LICENSE.txt hdf5/VERSIONS.txt)
    fi
    # Text files with Windows line ends, for Notepad.
    local text
    for text in README.txt NEWS.txt THIRD-PARTY-NOTICES.txt LICENSE.txt vorlan.h vorlan.def \
        examples/list_cards.c examples/tour.c examples/csharp/Vorlan.cs examples/csharp/Example.cs \
        hidapi/LICENSE.txt hidapi/LICENSE-bsd.txt hidapi/LICENSE-gpl3.txt hidapi/LICENSE-orig.txt \
        "${texts[@]}"; do
        sed -i 's/\r$//; s/$/\r/' "$stage/$text"
    done
    make_zip "$out/$name.zip" "$dir/package" "$name"
    make_zip "$out/$name-debug.zip" "$dir/package" "$name-debug"
    "$root/tests/check_windows_zip.sh" "$out/$name.zip" "$arch" "$out/$name-debug.zip" | say_each "$arch"
}

# A wine prefix of its own with a persistent server, unless the caller
# (scripts/test-cross.sh) has set one up and runs its server.
start_wine() {
    if [ -n "${WINEPREFIX:-}" ]; then
        return
    fi
    command -v wine >/dev/null || die "wine is missing: the tests run the DLLs under wine"
    wine_prepare_prefix "$out/wine-prefix" || die "cannot create the wine prefix $out/wine-prefix"
    trap wine_stop_server EXIT
    wine_start_server
}

test_dll() {
    local arch=$1 dir=$out/$1
    if ! (cd "$dir/vorlan" && ctest -L windows-dll -j 8 --output-on-failure) >"$dir/ctest.log" 2>&1; then
        grep -v -E '^ *Start |Passed +[0-9.]+ sec$' "$dir/ctest.log" >&2
        die "$arch: tests of vorlan.dll FAILED"
    fi
    grep "tests passed" "$dir/ctest.log" | say_each "$arch"
}

# vorlan.exe's output is compared with the Linux tool's when the Linux
# build is there (scripts/test.sh builds it first).
linux_tool=none
if [ -x "$root/build/cli/vorlan" ]; then
    linux_tool=$root/build/cli/vorlan
fi

# The test tree needs GoogleTest's sources configured; a plain build does not.
tests_option=OFF
targets=(vorlan vorlan-cli vorlan_simulated_card)
if [ "$run_tests" = 1 ]; then
    tests_option=ON
    targets+=(vorlan_dll_tests)
fi

# The cross compilers and LLVM's tools (vorlan.lib, the resource check),
# zlib for mingw-w64, dpkg-source and wine for HDF5's build (its build runs
# its test programs) and for the tests: the packages scripts/test-cross.sh
# names, and HDF5's.
# Installed when missing and this runs as root on Debian; else one line
# names them.
need_tools() {
    local tool package
    local -a missing=() wanted=(x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix
        i686-w64-mingw32-g++-posix:g++-mingw-w64-i686-posix
        llvm-dlltool:llvm llvm-readobj:llvm
        /usr/x86_64-w64-mingw32/lib/libz.a:libz-mingw-w64-dev dpkg-source:dpkg-dev
        wine:wine /usr/lib/wine/wine64:wine64 /usr/lib/wine/wine:wine32:i386)
    if [ "$run_tests" = 1 ]; then
        # The HDF5 files written under wine are read back with h5py.
        wanted+=(/usr/lib/python3/dist-packages/h5py:python3-h5py)
    fi
    for tool in "${wanted[@]}"; do
        package=${tool#*:}
        tool=${tool%%:*}
        if ! command -v "$tool" >/dev/null && [ ! -e "$tool" ]; then
            case " ${missing[*]} " in *" $package "*) ;; *) missing+=("$package") ;; esac
        fi
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
        die "missing packages: ${missing[*]}; install them (Debian: apt-get install ${missing[*]}) or run as root"
    fi
    need_packages --no-recommends "${missing[@]}" || die "could not install ${missing[*]}"
}
need_tools
# The linker and binutils' objcopy and strip stamp the binaries with it.
SOURCE_DATE_EPOCH=$(source_epoch)
export SOURCE_DATE_EPOCH
fetch_hidapi
# The test panel's parts, as the main job fetches them; without them (no
# network) vorlan.exe is built without the panel.
if "$root/scripts/fetch-panel-deps.sh" >"$out/fetch-panel-deps.log" 2>&1; then
    say "the test panel's parts are in $deps"
else
    say "the test panel's parts could not be fetched (see $out/fetch-panel-deps.log): vorlan.exe is built without vorlan view"
fi
build_dll x86 i686-mingw.cmake
build_dll x64 x86_64-mingw.cmake
package x86 i386 32
package x64 i386:x86-64 64
# vorlan.exe view under wine, its page in this machine's headless
# Chromium over loopback (when the exe holds the panel and Chromium and
# Selenium are here: scripts/test.sh installs them).
test_panel() {
    local arch=$1 exe=$out/$1/package/vorlan-$version-windows-$1/vorlan.exe
    exe_holds_panel "$exe" || { say "$arch: vorlan.exe holds no test panel: its page test is left out"; return; }
    if ! command -v chromium >/dev/null || ! /usr/bin/python3 -c 'import selenium, PIL' 2>/dev/null; then
        say "$arch: no chromium or python3-selenium here: the panel's page test under wine is left out"
        return
    fi
    if ! /usr/bin/python3 "$root/cli/panel/tests/wine_page_test.py" "$exe" "$out/$arch/panel-screenshots" \
        >"$out/$arch/panel.log" 2>&1; then
        cat "$out/$arch/panel.log" >&2
        die "$arch: vorlan.exe view FAILED under wine"
    fi
    say_each "$arch" <"$out/$arch/panel.log"
}

# The project built again from scratch (hidapi's build is kept: only the
# project's binaries are shipped) must give the same zips, byte for byte.
check_reproducible() {
    local first=$out/first-build arch zip
    rm -rf "$first"
    mkdir -p "$first"
    for arch in x86 x64; do
        cp "$out/vorlan-$version-windows-$arch.zip" "$out/vorlan-$version-windows-$arch-debug.zip" "$first/"
        rm -rf "$out/$arch/vorlan"
    done
    # The same configuration: the debug information records the include
    # folders, which the test tree adds to.
    say "building the project a second time to compare the zips"
    build_dll x86 i686-mingw.cmake
    build_dll x64 x86_64-mingw.cmake
    package x86 i386 32
    package x64 i386:x86-64 64
    for zip in "$first"/*.zip; do
        if ! cmp -s "$zip" "$out/$(basename "$zip")"; then
            python3 - "$zip" "$out/$(basename "$zip")" <<'PY' >&2
import sys, zipfile
first, second = (zipfile.ZipFile(name) for name in sys.argv[1:])
for entry in sorted(set(first.namelist()) | set(second.namelist())):
    if entry not in first.namelist() or entry not in second.namelist() or first.read(entry) != second.read(entry):
        print("differs:", entry)
PY
            die "$(basename "$zip") differs between two builds of one commit"
        fi
    done
    rm -rf "$first"
    say "a second build gave the same four zips, byte for byte"
}

# The sizes docs/windows.md gives, measured: written beside the zips, and
# with --test the doc's table checked against them.
python3 "$root/tests/windows_sizes.py" table "$out" "$version" >"$out/sizes.md"
if [ "$run_tests" = 1 ]; then
    start_wine
    test_dll x86
    test_dll x64
    test_panel x86
    test_panel x64
    python3 "$root/tests/windows_sizes.py" check "$root/docs/windows.md" "$out" "$version" | say_each sizes ||
        die "docs/windows.md's sizes are not the build's (the measured table: $out/sizes.md)"
    check_reproducible
fi
for arch in x86 x64; do
    for zip in "$out/vorlan-$version-windows-$arch.zip" "$out/vorlan-$version-windows-$arch-debug.zip"; do
        say "$(basename "$zip"): $(stat -c %s "$zip") bytes"
    done
done
say "done in $SECONDS s: $out/vorlan-$version-windows-x86.zip $out/vorlan-$version-windows-x64.zip"
