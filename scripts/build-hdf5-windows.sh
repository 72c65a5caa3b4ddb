#!/usr/bin/env bash
# Builds HDF5 as a static C library for 32-bit or 64-bit Windows, with
# mingw-w64 (the posix thread variant) and deflate through Debian's zlib
# for mingw-w64 (libz-mingw-w64-dev), and installs it into deps/ beside the
# sources (VORLAN_DEPS chooses another folder). Prints the prefix.
#
# The sources are Debian's source package of the HDF5 the Linux build uses
# (Debian 12's libhdf5-dev), pinned to its exact version, with Debian's
# patches applied; apt checks them against the signed archive index. Only
# the C library is built: no high-level library, tools, tests, C++,
# Fortran or Java, and no library settings text (it holds the time, the
# host and the build's folders). Source paths in the objects are relative,
# so the library does not depend on where it was built.
#
# HDF5's configure step and build run test programs (H5detect.exe, the
# type conversion checks) under wine: WINEPREFIX is used when set (with
# its server running), else a prefix of its own under deps/.
#
# A second run with the same version, compiler and zlib reuses the
# installed library: the prefix is named by all three.
#
# usage: scripts/build-hdf5-windows.sh ARCH   (x86 or x64)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root=$vorlan_root
deps=${VORLAN_DEPS:-$root/deps}
jobs=${VORLAN_JOBS:-4}

# Debian 12's HDF5, the one libhdf5-dev links on Linux.
readonly hdf5_debian_version=1.10.8+repack1-1
readonly hdf5_version=1.10.8

case ${1:-} in
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    x86) triple=i686-w64-mingw32 toolchain=i686-mingw.cmake ;;
    x64) triple=x86_64-w64-mingw32 toolchain=x86_64-mingw.cmake ;;
    *) die "usage: $0 ARCH (x86 or x64)" ;;
esac
arch=$1
cc=$triple-gcc-posix
command -v "$cc" >/dev/null || die "$cc is missing (Debian: apt-get install gcc-mingw-w64-${triple%%-*}-posix)"
zlib=/usr/$triple/lib/libz.a
[ -f "$zlib" ] || die "$zlib is missing: deflate needs Debian's zlib for mingw-w64 (apt-get install libz-mingw-w64-dev)"
command -v wine >/dev/null || die "wine is missing: HDF5's build runs its test programs under wine"

# Whatever changes the library's bits names its prefix: the sources, the
# options below, the compiler and zlib.
readonly options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON
    -DBUILD_TESTING=OFF -DHDF5_BUILD_TOOLS=OFF -DHDF5_BUILD_UTILS=OFF -DHDF5_BUILD_EXAMPLES=OFF
    -DHDF5_BUILD_HL_LIB=OFF -DHDF5_BUILD_CPP_LIB=OFF -DHDF5_BUILD_FORTRAN=OFF -DHDF5_BUILD_JAVA=OFF
    -DHDF5_ENABLE_PARALLEL=OFF -DHDF5_ENABLE_THREADSAFE=OFF -DHDF5_ENABLE_SZIP_SUPPORT=OFF
    -DHDF5_ENABLE_Z_LIB_SUPPORT=ON -DHDF5_ENABLE_EMBEDDED_LIBINFO=OFF -DHDF5_DISABLE_COMPILER_WARNINGS=ON
    -DHDF5_PACKAGE_EXTLIBS=OFF -DHDF5_NO_PACKAGES=ON)
key=$({
    printf '%s\n' "$hdf5_debian_version" "${options[@]}"
    "$cc" --version | head -n 1
    dpkg-query -W -f='${Version}\n' libz-mingw-w64-dev 2>/dev/null || sha256sum "$zlib"
    cat "$root/cmake/toolchains/$toolchain" "$root/cmake/toolchains/mingw-common.cmake"
} | sha256sum | cut -c1-12)
prefix=$deps/hdf5-$hdf5_debian_version-$triple-$key
if [ -f "$prefix/.complete" ]; then
    printf '%s\n' "$prefix"
    exit 0
fi

# Leaves the patched source tree in $source.
fetch_sources() {
    source=$deps/hdf5-$hdf5_debian_version-source
    [ -f "$source/.complete" ] && return
    command -v apt-get >/dev/null || die "apt-get is missing: HDF5 comes from Debian's source package"
    command -v dpkg-source >/dev/null || need_packages dpkg-dev ||
        die "dpkg-source is missing: it unpacks Debian's source package (apt-get install dpkg-dev)"
    local work=$deps/hdf5-fetch
    rm -rf "$work" "$source"
    mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial"
    # apt's own source list, as a deb-src list of a folder of ours: the
    # system's apt configuration is not touched.
    local list found=0
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -f "$list" ] || continue
        sed 's/^Types:.*/Types: deb-src/' "$list" >"$work/parts/$(basename "$list")"
        found=1
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$work/parts/sources.list"
        found=1
    fi
    [ "$found" = 1 ] || die "no apt source list found to fetch HDF5's sources from"
    local apt=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/parts"
               -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
               -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)")
    say "fetching HDF5's sources (Debian source package hdf5 $hdf5_debian_version)"
    apt-get "${apt[@]}" -qq update >&2 || die "apt-get update of the source lists failed"
    (cd "$work" && apt-get "${apt[@]}" -qq source --download-only "hdf5=$hdf5_debian_version" >&2) ||
        die "apt-get source hdf5=$hdf5_debian_version failed"
    # Debian's patches applied, as Debian builds it.
    (cd "$work" && dpkg-source --no-check -x "hdf5_$hdf5_debian_version.dsc" tree >"$work/unpack.log" 2>&1) ||
        die "dpkg-source could not unpack hdf5_$hdf5_debian_version.dsc"
    grep -q "^HDF5 version $hdf5_version" "$work/tree/README.txt" ||
        die "the source package is not HDF5 $hdf5_version"
    mv "$work/tree" "$source"
    rm -rf "$work"
    touch "$source/.complete"
}

# run_logged LOG COMMAND...: the command's output in LOG, shown on failure.
run_logged() {
    local log=$1
    shift
    if ! "$@" >>"$log" 2>&1; then
        tail -n 60 "$log" >&2
        die "failed: $* (log: $log)"
    fi
}

fetch_sources
mkdir -p "$deps"
# Named by the key too: two builds of different settings may run at once.
build=$deps/hdf5-build-$triple-$key
log=$deps/hdf5-build-$triple-$key.log
rm -rf "$build" "$prefix"
mkdir -p "$build/compat/sys"
: >"$log"
# H5private.h includes sys/wait.h beside unistd.h; mingw-w64 has the one,
# not the other, and nothing of it is used on Windows.
: >"$build/compat/sys/wait.h"

if [ -z "${WINEPREFIX:-}" ]; then
    wine_prepare_prefix "$deps/hdf5-wine-prefix" || die "cannot create the wine prefix $deps/hdf5-wine-prefix"
    trap wine_stop_server EXIT
    wine_start_server
fi
wine_quiet

say "$arch: building HDF5 $hdf5_version ($triple, static, zlib)"
started=$SECONDS
# Configured from inside its build folder: one of HDF5's configure checks
# writes its result into the working folder and reads it from the build
# folder.
flags="-I$build/compat -ffile-prefix-map=$source=hdf5-$hdf5_version -ffile-prefix-map=$build=hdf5-build"
(cd "$build" && run_logged "$log" cmake -S "$source" -B . --toolchain "$root/cmake/toolchains/$toolchain" \
    "${options[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS="$flags" \
    -DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR="/usr/$triple/include" -DZLIB_USE_EXTERNAL=OFF)
grep -q '^#define H5_HAVE_FILTER_DEFLATE 1$' "$build/src/H5pubconf.h" ||
    die "HDF5's configure step did not take zlib (log: $log)"
(cd "$build" && run_logged "$log" cmake --build . -j "$jobs")
(cd "$build" && run_logged "$log" cmake --install .)
[ -f "$prefix/lib/libhdf5.a" ] || die "HDF5's install left no $prefix/lib/libhdf5.a"
# What the zip's notices need, beside the library.
cp "$source/COPYING" "$prefix/COPYING"
# zlib's license is the opening comment of its header.
sed -n '1,/\*\//p' "/usr/$triple/include/zlib.h" >"$prefix/zlib-LICENSE"
grep -q 'Jean-loup Gailly and Mark Adler' "$prefix/zlib-LICENSE" || die "no license at the top of zlib.h"
printf 'HDF5 %s (Debian %s)\nzlib %s (Debian libz-mingw-w64-dev)\n' "$hdf5_version" "$hdf5_debian_version" \
    "$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev 2>/dev/null || echo unknown)" >"$prefix/VERSIONS"
rm -rf "$build"
touch "$prefix/.complete"
say "$arch: HDF5 in $prefix ($((SECONDS - started)) s)"
printf '%s\n' "$prefix"
