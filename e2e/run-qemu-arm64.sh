#!/usr/bin/env bash
# Runs the end-to-end test program on a real Linux HID stack on arm64:
# Debian's arm64 kernel booted under qemu's system emulation (machine virt,
# a Cortex-A72, software emulation) from a small initramfs, where the
# emulated cards sit on uhid and the arm64 libvorlan.so reaches them through
# hidraw, as on the x86-64 machine of run-qemu.sh.
#
# usage: e2e/run-qemu-arm64.sh [BUILD_DIR]
#   BUILD_DIR holds the arm64 vorlan-e2e, vorlan-vcard and vorlan programs
#   (default build-arm64/, which scripts/build-arm64.sh makes; it is run
#   first when the programs are not there).
#
# Environment:
#   VORLAN_E2E_TIMEOUT  seconds the whole machine may run (default 900)
#   VORLAN_E2E_CACHE    where the kernel is kept between runs, in arm64/
#                       (default ${XDG_CACHE_HOME:-~/.cache}/vorlan-e2e)
#
# Exits with the test program's exit code, or non-zero when the machine does
# not hand one back (boot failure, panic, time limit). The virt machine has
# no port for isa-debug-exit: /init's closing line on the console carries
# the code.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
source_dir=$(dirname "$here")
cache=${VORLAN_E2E_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlan-e2e}/arm64
time_limit=${VORLAN_E2E_TIMEOUT:-900}
wanted_modules=(hid hid-generic uhid)
kernel_metapackage=linux-image-arm64:arm64
# Read by initramfs.sh; the Windows runs are the x86-64 machine's.
windows_build=""
scratch=""

. "$here/../scripts/lib.sh"
. "$here/kernel.sh"
. "$here/initramfs.sh"
. "$here/initramfs-arm64.sh"
# ldd for arm64 programs.
export PATH="$source_dir/scripts/arm64:$PATH"

cleanup() {
    if [ -n "$scratch" ]; then
        rm -rf "$scratch"
    fi
}

build_dir_from_arguments() {
    local build=${1:-$source_dir/build-arm64}
    if [ ! -x "$build/cli/vorlan" ] || [ -z "$(find "$build" -name vorlan-e2e -type f -print -quit 2>/dev/null)" ]; then
        [ "$#" -eq 0 ] || die "$build holds no arm64 build (scripts/build-arm64.sh makes one)"
        say "building into $build"
        "$source_dir/scripts/build-arm64.sh" >&2
    fi
    (cd "$build" && pwd -P)
}

main() {
    local build kernel_dir started status
    trap cleanup EXIT
    # The arm64 libraries the programs load come from Debian's arm64
    # packages on this machine; scripts/build-arm64.sh installs them.
    need_packages --no-recommends qemu-system-arm cpio
    mkdir -p "$cache"
    build=$(build_dir_from_arguments "$@")
    kernel_dir=$(prepare_kernel)
    scratch=$(mktemp -d)
    make_arm64_initramfs "$kernel_dir" "$build" "$scratch/initramfs.cpio"
    say "booting $(basename "$kernel_dir") on arm64 (TCG, time limit ${time_limit} s)"

    started=$SECONDS
    set +e
    timeout -k 10 "$time_limit" qemu-system-aarch64 \
        -machine virt -cpu cortex-a72 -accel tcg -smp 2 -m 512M -nic none \
        -display none -monitor none -serial stdio -no-reboot \
        -kernel "$kernel_dir/vmlinuz" -initrd "$scratch/initramfs.cpio" \
        -append "console=ttyAMA0 quiet loglevel=3 panic=-1 rdinit=/init" </dev/null |
        tee "$scratch/console.log"
    status=${PIPESTATUS[0]}
    set -e
    say "the machine ran $((SECONDS - started)) s"

    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        die "the machine ran past the time limit of ${time_limit} s"
    fi
    status=$(sed -n 's/^init: test program exited with status \([0-9]*\).*/\1/p' "$scratch/console.log" | tail -n 1)
    [ -n "$status" ] || die "the machine stopped without handing back an exit code"
    say "test program exit code $status"
    exit "$status"
}

main "$@"
