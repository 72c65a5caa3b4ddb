#!/usr/bin/env bash
# Cross-builds vorlan for 64-bit ARM Linux (arm64: Raspberry Pi 4 and 5,
# Jetson and other boards) with clang, Debian's arm64 cross binutils and
# libraries, and Debian's arm64 hidapi and libudev (multiarch): libvorlan.so,
# the simulated card library, the vorlan tool with its panel and
# vorlan-vcard in build-arm64/, and from
# them the Debian packages (*_arm64.deb, python3-vorlan *_all.deb) and the
# wheel (vorlan-VERSION-py3-none-linux_aarch64.whl) in build-arm64/dist/.
#
# usage: scripts/build-arm64.sh [--test] [--out DIR]
#   --test     also runs the suite and the tool's tests under qemu's user
#              emulation (ctest; the Python package's tests and the wheel's
#              on Debian's arm64 Python), checks the packages and the wheel,
#              and lists and reads the simulated card with the arm64 tool
#   --out DIR  where the packages and the wheel go (default build-arm64/dist/)
#
# Installs what it needs when missing (as root: through sudo when not
# root): clang, the arm64 cross binutils and libraries, the arm64 hidapi,
# libudev and libmosquitto, qemu-user-static and binfmt-support, and registers qemu's binfmt_misc entry for arm64 programs,
# so that the test scripts run the arm64 tool as they run the host's. The
# arm64 Python (Debian's python3.11 packages, unpacked, not installed) is
# kept in ${XDG_CACHE_HOME:-~/.cache}/vorlan-arm64.
#
# The end-to-end test on an arm64 kernel is e2e/run-qemu-arm64.sh.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root=$vorlan_root
build=$root/build-arm64
out=$build/dist
cache=${VORLAN_ARM64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlan-arm64}
jobs=$(nproc 2>/dev/null || echo 4)
test=0
while [ $# -gt 0 ]; do
    case $1 in
    --test) test=1 ;;
    --out) out=$2; shift ;;
    -h | --help)
        sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
        exit 0
        ;;
    *) die "unknown argument $1 (see --help)" ;;
    esac
    shift
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The arm64 suite's helpers (an ldd that reads arm64 programs) come first.
export PATH="$root/scripts/arm64:$PATH"

# clang with Debian's arm64 cross binutils and libraries, not Debian's GCC
# cross compiler, which conflicts with the 32-bit build's gcc-multilib (see
# cmake/toolchains/aarch64-linux.cmake).
packages=(cmake googletest dpkg-dev lintian clang binutils-aarch64-linux-gnu libc6-dev-arm64-cross
    libstdc++-12-dev-arm64-cross qemu-user-static binfmt-support)
# After libudev, which hidapi's arm64 library depends on. The tool's HDF5
# recordings link Debian's arm64 libhdf5 (its runtime, Multi-Arch: same);
# its headers come from libhdf5-dev:arm64 unpacked (see prepare_hdf5). Its
# stations (vorlan station, vorlan collect) link Debian's arm64
# libmosquitto: libmosquitto-dev is Multi-Arch: same and installs beside
# the machine's own, and the toolchain file points pkg-config at the arm64
# libmosquitto.pc.
arm64_packages=(libhidapi-dev:arm64 libstdc++6:arm64 libhdf5-103-1:arm64 libmosquitto-dev:arm64)
# The libraries Debian's arm64 Python loads (all Multi-Arch: same).
python_libraries=(libffi8:arm64 libexpat1:arm64 zlib1g:arm64 libssl3:arm64 libbz2-1.0:arm64
    liblzma5:arm64 libuuid1:arm64)
python_packages=(python3.11-minimal libpython3.11-minimal libpython3.11-stdlib python3.11-venv)

# libudev1 is Multi-Arch: same, so libudev-dev:arm64 (and the libudev1:arm64
# under it) must be the version of the machine's own libudev1; apt would
# otherwise take the newest and move the machine's udev and systemd with it.
install_udev_dev() {
    local version versions
    dpkg-query -W -f='${Status}' libudev-dev:arm64 2>/dev/null | grep -q "install ok installed" && return 0
    if ! dpkg --print-foreign-architectures | grep -qxF arm64; then
        as_root dpkg --add-architecture arm64
        as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
    fi
    version=$(dpkg-query -W -f='${Version}' "libudev1:$(dpkg --print-architecture)" 2>/dev/null || true)
    # Taken whole first: grep -q ending early would fail the pipe.
    versions=$(apt-cache madison libudev-dev:arm64 | awk -F' [|] ' '{ print $2 }')
    if [ -z "$version" ] || ! grep -qxF "$version" <<<"$versions"; then
        need_packages --no-recommends libudev-dev:arm64
        return
    fi
    say "installing libudev-dev:arm64 $version (the machine's libudev1)"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "libudev1:arm64=$version" "libudev-dev:arm64=$version"
}

# arm64 programs run through qemu-aarch64 when binfmt_misc knows them; the
# package registers the entry, which a container or a machine without
# systemd's binfmt service may not have loaded.
enable_binfmt() {
    local binfmt=/proc/sys/fs/binfmt_misc
    if [ ! -e "$binfmt/register" ]; then
        as_root mount -t binfmt_misc binfmt_misc "$binfmt" || die "cannot mount $binfmt"
    fi
    if [ ! -e "$binfmt/qemu-aarch64" ]; then
        as_root update-binfmts --import qemu-aarch64 >/dev/null 2>&1 || true
        as_root update-binfmts --enable qemu-aarch64 >/dev/null 2>&1 || true
    fi
    /lib/ld-linux-aarch64.so.1 --version >/dev/null 2>&1 ||
        die "arm64 programs do not run here: qemu-aarch64 is not registered with binfmt_misc"
}

# Debian's arm64 python3.11, unpacked into the cache (installing it would
# replace the machine's own python3.11). From there it takes its standard
# library; the Python packages (pytest) are the machine's, pure Python.
# Prints the interpreter's path.
prepare_python() {
    local dir=$cache/python work deb
    local version
    version=$(apt-cache policy python3.11-minimal:arm64 | awk '/Candidate:/ { print $2 }')
    [ -n "$version" ] && [ "$version" != "(none)" ] || die "apt knows no python3.11-minimal:arm64"
    if [ "$(cat "$dir/ready" 2>/dev/null)" != "$version" ]; then
        say "unpacking Debian's arm64 Python $version"
        rm -rf "$dir"
        mkdir -p "$cache"
        work=$(mktemp -d "$cache/fetch.XXXXXX")
        # As root, apt would hand the download to its sandbox user, who
        # cannot write here.
        (cd "$work" && apt-get download -qq -o APT::Sandbox::User=root \
            "${python_packages[@]/%/:arm64=$version}" >&2)
        mkdir -p "$dir/root"
        for deb in "$work"/*.deb; do
            dpkg-deb -x "$deb" "$dir/root"
        done
        rm -rf "$work"
        mkdir -p "$dir/root/usr/lib/python3"
        ln -s /usr/lib/python3/dist-packages "$dir/root/usr/lib/python3/dist-packages"
        echo "$version" >"$dir/ready"
    fi
    printf '%s\n' "$dir/root/usr/bin/python3.11"
}

# libhdf5-dev is not Multi-Arch: its arm64 package would replace the
# machine's own. Its headers are unpacked into the cache instead, and the
# build links the installed arm64 runtime. Prints the CMake options.
prepare_hdf5() {
    local dir=$cache/hdf5 work deb version library
    version=$(dpkg-query -W -f='${Version}' libhdf5-103-1:arm64)
    if [ "$(cat "$dir/ready" 2>/dev/null)" != "$version" ]; then
        say "unpacking Debian's arm64 HDF5 headers $version"
        rm -rf "$dir"
        mkdir -p "$cache" "$dir/root"
        work=$(mktemp -d "$cache/fetch.XXXXXX")
        (cd "$work" && apt-get download -qq -o APT::Sandbox::User=root "libhdf5-dev:arm64=$version" >&2)
        for deb in "$work"/*.deb; do
            dpkg-deb -x "$deb" "$dir/root"
        done
        rm -rf "$work"
        echo "$version" >"$dir/ready"
    fi
    library=$(ls /usr/lib/aarch64-linux-gnu/libhdf5_serial.so.103 2>/dev/null) ||
        die "libhdf5-103-1:arm64 has no libhdf5_serial.so.103"
    printf '%s\n' "-DVORLAN_HDF5_INCLUDE_DIR=$dir/root/usr/include/hdf5/serial" \
        "-DVORLAN_HDF5_LIBRARY=$library"
}

# configure_and_build [CMAKE-OPTION...]: the log stays in build-arm64/ and is
# shown when a step fails.
configure_and_build() {
    mkdir -p "$build"
    if ! { cmake -S "$root" -B "$build" --toolchain "$root/cmake/toolchains/aarch64-linux.cmake" \
               -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON \
               -DVORLAN_BENCHMARKS=OFF -DVORLAN_FUZZERS=OFF "$@" &&
           cmake --build "$build" -j "$jobs"; } >"$build/build.log" 2>&1; then
        cat "$build/build.log" >&2
        die "build FAILED (log: $build/build.log)"
    fi
}

make_packages() {
    local staging=$build/packages
    rm -rf "$staging"
    "$root/tests/install/build_packages.sh" cpack "$build" "$staging"
    rm -f "$out"/*.deb
    cp "$staging"/*.deb "$out/"
    "$root/scripts/build-wheel.sh" --build "$build" --out "$out" >/dev/null
}

# The suite under emulation. qemu translates a program's code before it
# runs it. VORLAN_TEST_STARTUP_MS: about 5 ms from the simulated card
# library's load to the probe's first clock reading, which that test's
# bound of 2 ms did not allow. VORLAN_MANY_CARDS_START_MS: sixteen reader
# processes starting at once, the last one's first block 0.1-0.2 s after
# the first one's (more on a busy machine), which cost a card up to the 5
# blocks the test allows natively. The panel's server attacks are left to
# the native suite: they time the server's deadlines (connections idle for
# 2 s closed within a second or so), which emulation stretches past them.
run_suite() {
    if (cd "$build" && VORLAN_TEST_STARTUP_MS=20 VORLAN_MANY_CARDS_START_MS=400 \
        ctest -j "$jobs" --output-on-failure -E '^vorlan_panel_server_attacks$') \
        >"$build/ctest.log" 2>&1; then
        grep "tests passed" "$build/ctest.log" | while IFS= read -r line; do say "$line"; done
        sed -n '/^The following tests did not run:/,/^$/p' "$build/ctest.log" >&2
        return 0
    fi
    grep -v -E '^ *Start |Passed +[0-9.]+ sec$' "$build/ctest.log" >&2
    say "tests FAILED (log: $build/ctest.log)"
    return 1
}

# What was built is what it says: the packages for arm64 (the Python
# package for all), every ELF file in them and in the wheel an AArch64 one.
check_outputs() {
    local deb arch file failed=0 scratch wheels
    scratch=$(mktemp -d)
    for deb in "$out"/*.deb; do
        arch=$(dpkg-deb -f "$deb" Architecture)
        case $(basename "$deb") in
        python3-vorlan_*_all.deb) [ "$arch" = all ] ;;
        *_arm64.deb) [ "$arch" = arm64 ] ;;
        *) false ;;
        esac || { say "$(basename "$deb"): architecture $arch"; failed=1; }
        dpkg-deb -x "$deb" "$scratch/deb"
    done
    [ "$(find "$out" -maxdepth 1 -name '*_arm64.deb' | wc -l)" -eq 3 ] ||
        { say "not the three arm64 packages in $out"; failed=1; }
    wheels=("$out"/vorlan-*-py3-none-linux_aarch64.whl)
    [ -f "${wheels[0]}" ] || { say "no linux_aarch64 wheel in $out"; failed=1; }
    python3 -m zipfile -e "${wheels[0]}" "$scratch/wheel"
    [ -f "$scratch/wheel/vorlan/libvorlan.so.0" ] && [ -f "$scratch/wheel/vorlan/libvorlan-simulated.so.0" ] ||
        { say "the wheel lacks its libraries"; failed=1; }
    while IFS= read -r -d '' file; do
        if [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] &&
            ! readelf -h "$file" | grep -q 'Machine: *AArch64'; then
            say "${file#"$scratch"/} is not an AArch64 file"
            failed=1
        fi
    done < <(find "$scratch" -type f -print0)
    rm -rf "$scratch"
    return "$failed"
}

# The arm64 tool, run as a user runs it, against the simulated card library.
use_tool() {
    local tool=$build/cli/vorlan listed block
    listed=$(VORLAN_SIMULATED_CLOCK=virtual "$tool" --simulated list) || return 1
    say "vorlan --simulated list: $listed"
    [[ $listed == *"slot 0: "* ]] || return 1
    block=$(VORLAN_SIMULATED_CLOCK=virtual "$tool" --simulated read --count 960 | head -n 3) || return 1
    say "vorlan --simulated read --count 960:"
    printf '%s\n' "$block" | cut -c1-100 >&2
    [ "$(printf '%s\n' "$block" | wc -l)" -ge 2 ]
}

main() {
    local python failed="" hdf5_options
    need_packages --no-recommends "${packages[@]}"
    install_udev_dev
    need_packages --no-recommends "${arm64_packages[@]}"
    enable_binfmt
    "$root/scripts/fetch-panel-deps.sh" >/dev/null
    mapfile -t hdf5_options < <(prepare_hdf5)
    [ ${#hdf5_options[@]} -eq 2 ] || die "the arm64 HDF5 headers could not be prepared"
    if [ "$test" = 1 ]; then
        need_packages --no-recommends "${python_libraries[@]}"
        python=$(prepare_python)
        configure_and_build -DVORLAN_REQUIRE_TEST_DEPS=ON "-DPython3_EXECUTABLE=$python" "${hdf5_options[@]}"
    else
        configure_and_build "${hdf5_options[@]}"
    fi
    make_packages
    say "built in $out:"
    (cd "$out" && ls -1 ./*.deb ./*.whl) | sed 's|^\./|  |' >&2
    [ "$test" = 1 ] || return 0
    run_suite || failed="$failed suite"
    check_outputs || failed="$failed packages"
    use_tool || failed="$failed tool"
    [ -z "$failed" ] || die "FAILED:$failed"
    say "arm64 build and suite passed"
}

main
