#!/usr/bin/env bash
# Runs the end-to-end test program on a real Linux HID stack: Debian's kernel
# booted under qemu's software emulation from a small initramfs, where the
# emulated cards sit on uhid and libvorlan.so reaches them through hidraw.
#
# usage: e2e/run-qemu.sh [BUILD_DIR]
#   BUILD_DIR holds the built vorlan-e2e and vorlan-vcard programs (they find
#   libvorlan.so through their run path). Without it the project is configured
#   and built into build-e2e/ beside the sources.
#
# Environment:
#   VORLAN_E2E_WINDOWS  a build folder of scripts/build-windows.sh: the
#                       machine then also runs the shipped vorlan.dll of both
#                       bitnesses in wine against an emulated card, on the
#                       build machine's file system shared over 9p
#   VORLAN_E2E_TIMEOUT  seconds the whole machine may run (default 600, 1500
#                       with VORLAN_E2E_WINDOWS)
#   VORLAN_E2E_CACHE    where the kernel is kept between runs
#                       (default ${XDG_CACHE_HOME:-~/.cache}/vorlan-e2e)
#
# Exits with the test program's exit code, or non-zero when the machine does
# not hand one back (boot failure, panic, time limit).
#
# Its steps, one file each: kernel.sh (the kernel and its modules),
# initramfs.sh (the machine's file system), wine-staging.sh (the Windows
# runs' files and prefix), and the boot here.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
source_dir=$(dirname "$here")
cache=${VORLAN_E2E_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlan-e2e}
time_limit=${VORLAN_E2E_TIMEOUT:-}
# The HID modules the test needs, and 9p over virtio for sharing the build
# machine's file system; their dependencies are added to the list.
wanted_modules=(hid hid-generic uhid virtio_pci 9pnet_virtio 9p)
windows_build=${VORLAN_E2E_WINDOWS:-}
# Removed on exit; set once the folder exists.
scratch=""

. "$here/../scripts/lib.sh"
. "$here/kernel.sh"
. "$here/initramfs.sh"
. "$here/wine-staging.sh"

# The programs the machine needs on this one; udev checks the card's rule.
install_missing_packages() {
    need_packages qemu-system-x86 cpio udev busybox-static xz-utils
}

# Builds the project when no build folder was given.
build_dir_from_arguments() {
    if [ "$#" -ge 1 ]; then
        (cd "$1" && pwd -P)
        return
    fi
    local build=$source_dir/build-e2e
    say "building into $build"
    cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
    cmake --build "$build" --parallel --target vorlan-e2e vorlan-vcard vorlan-cli >&2
    echo "$build"
}

cleanup() {
    if [ -n "$scratch" ]; then
        rm -rf "$scratch"
    fi
}

main() {
    local build kernel_dir kernel status
    local machine=(-smp 2 -m 512M)
    trap cleanup EXIT
    install_missing_packages
    if [ -n "$windows_build" ]; then
        windows_build=$(cd "$windows_build" && pwd -P)
        # wine runs several processes at once: the server, its services,
        # winebus and the program.
        machine=(-smp 4 -m 2048M
            -virtfs local,path=/,mount_tag=host,security_model=passthrough,id=host,multidevs=remap)
        : "${time_limit:=1500}"
    fi
    : "${time_limit:=600}"
    mkdir -p "$cache"
    build=$(build_dir_from_arguments "$@")
    if [ -n "$windows_build" ]; then
        locate_wine_parts "$build"
        prepare_wine_prefix
    fi
    kernel_dir=$(prepare_kernel)
    kernel=$kernel_dir/vmlinuz
    [ -f "$kernel_dir/vmlinux" ] && kernel=$kernel_dir/vmlinux
    scratch=$(mktemp -d)
    make_initramfs "$kernel_dir" "$build" "$scratch/initramfs.cpio"
    say "booting $(basename "$kernel_dir") (TCG, time limit ${time_limit} s)"

    set +e
    timeout -k 10 "$time_limit" qemu-system-x86_64 \
        -machine pc -accel tcg "${machine[@]}" \
        -display none -monitor none -serial stdio -no-reboot \
        -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
        -kernel "$kernel" -initrd "$scratch/initramfs.cpio" \
        -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" </dev/null
    status=$?
    set -e

    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        die "the machine ran past the time limit of ${time_limit} s"
    fi
    if [ $((status % 2)) -eq 0 ]; then
        die "the machine stopped without handing back an exit code (qemu status $status)"
    fi
    status=$(((status - 1) / 2))
    say "test program exit code $status"
    exit "$status"
}

main "$@"
