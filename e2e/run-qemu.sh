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
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$here")
cache=${VORLAN_E2E_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlan-e2e}
time_limit=${VORLAN_E2E_TIMEOUT:-}
# The HID modules the test needs, and 9p over virtio for sharing the build
# machine's file system; their dependencies are added to the list.
wanted_modules=(hid hid-generic uhid virtio_pci 9pnet_virtio 9p)
windows_build=${VORLAN_E2E_WINDOWS:-}
# Removed on exit; set once the folder exists.
scratch=""

say() { echo "run-qemu: $*" >&2; }
die() { say "$*"; exit 1; }

apt_updated=0
apt_update_once() {
    if [ "$apt_updated" -eq 0 ]; then
        apt-get update -qq >&2
        apt_updated=1
    fi
}

# Installs the Debian packages whose programs are missing.
install_missing_packages() {
    local missing=()
    command -v qemu-system-x86_64 >/dev/null || missing+=(qemu-system-x86)
    command -v cpio >/dev/null || missing+=(cpio)
    [ -x /lib/systemd/systemd-udevd ] || missing+=(udev)
    [ -x /bin/busybox ] && dpkg-query -W -f='${Status}' busybox-static 2>/dev/null |
        grep -q 'ok installed' || missing+=(busybox-static)
    [ "${#missing[@]}" -eq 0 ] && return
    [ "$(id -u)" -eq 0 ] || die "missing packages ${missing[*]}; install them as root"
    say "installing ${missing[*]}"
    apt_update_once
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
}

# The versioned kernel package that linux-image-amd64 currently depends on;
# nothing while apt has no package lists.
kernel_package_name() {
    { apt-cache depends linux-image-amd64 2>/dev/null || true; } |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }'
}

# Module names in .modinfo use '_' and '-' alike; file names use either.
module_file() {
    local modules_root=$1 name=$2
    find "$modules_root" \( -name "$name.ko" -o -name "${name//-/_}.ko" \
        -o -name "${name//_/-}.ko" \) -print -quit
}

module_dependencies() {
    tr '\0' '\n' <"$1" | sed -n 's/^depends=//p' | tr ',' ' '
}

# Appends a module and, first, everything it depends on to the load order.
add_module_with_dependencies() {
    local modules_root=$1 name=$2 out=$3 file dependency
    grep -qx "$name" "$out.names" 2>/dev/null && return
    file=$(module_file "$modules_root" "$name")
    [ -n "$file" ] || die "module $name not found in the kernel package"
    for dependency in $(module_dependencies "$file"); do
        add_module_with_dependencies "$modules_root" "$dependency" "$out"
    done
    echo "$name" >>"$out.names"
    cp "$file" "$out/"
    basename "$file" >>"$out/load-order"
}

# Leaves in $cache/<package>/ the kernel image and the needed modules with
# their load order, fetched with apt and unpacked once.
prepare_kernel() {
    local package kernel_dir work deb modules_root
    package=$(kernel_package_name)
    if [ -z "$package" ]; then
        apt_update_once
        package=$(kernel_package_name)
    fi
    if [ -z "$package" ]; then
        kernel_dir=$(ls -d "$cache"/linux-image-*/ 2>/dev/null | sort -V | tail -n 1 || true)
        [ -n "$kernel_dir" ] || die "cannot resolve the kernel package of linux-image-amd64"
        say "apt cannot resolve the kernel now; using the cached ${kernel_dir%/}"
        echo "${kernel_dir%/}"
        return
    fi
    kernel_dir=$cache/$package
    # "ready" lists the modules unpacked; another list means unpacking anew.
    if [ "$(cat "$kernel_dir/ready" 2>/dev/null)" != "${wanted_modules[*]}" ]; then
        say "fetching $package"
        rm -rf "$kernel_dir"
        work=$(mktemp -d "$cache/fetch.XXXXXX")
        # As root, apt would hand the download to its sandbox user, who
        # cannot write here.
        (cd "$work" && apt-get download -qq -o APT::Sandbox::User=root "$package" >&2)
        deb=$(ls "$work"/*.deb)
        dpkg-deb -x "$deb" "$work/root"
        mkdir -p "$kernel_dir/modules"
        cp "$work"/root/boot/vmlinuz-* "$kernel_dir/vmlinuz"
        modules_root=$(ls -d "$work"/root/lib/modules/*/ | head -n 1)
        for module in "${wanted_modules[@]}"; do
            add_module_with_dependencies "$modules_root" "$module" "$kernel_dir/modules"
        done
        rm -f "$kernel_dir/modules.names"
        extract_uncompressed_kernel "$kernel_dir/vmlinuz" "$kernel_dir/vmlinux" || true
        rm -rf "$work"
        echo "${wanted_modules[*]}" >"$kernel_dir/ready"
    fi
    echo "$kernel_dir"
}

# Cuts the xz-compressed ELF kernel out of the bzImage. qemu boots it through
# PVH, which skips the decompression and saves seconds under emulation.
extract_uncompressed_kernel() {
    local bzimage=$1 out=$2 offset
    offset=$(LC_ALL=C grep -aboP '\xfd7zXZ\x00' "$bzimage" | head -n 1 | cut -d: -f1 || true)
    [ -n "$offset" ] || return 1
    tail -c +$((offset + 1)) "$bzimage" | xz -dcq --single-stream >"$out" 2>/dev/null || true
    if [ "$(head -c 4 "$out" | od -An -tx1 | tr -d ' ')" != "7f454c46" ]; then
        rm -f "$out"
        return 1
    fi
}

# Builds the project when no build folder was given.
build_dir_from_arguments() {
    if [ "$#" -ge 1 ]; then
        (cd "$1" && pwd)
        return
    fi
    local build=$source_dir/build-e2e
    say "building into $build"
    cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
    cmake --build "$build" --parallel --target vorlan-e2e vorlan-vcard vorlan-cli >&2
    echo "$build"
}

find_program() {
    local build=$1 name=$2 found
    found=$(find "$build" -type f -name "$name" -perm -u+x -print -quit)
    [ -n "$found" ] || die "$name not found under $build"
    echo "$found"
}

# Copies a program and every shared library it loads (as ldd resolves them)
# to the same absolute paths inside the image, so its run path still works.
copy_with_libraries() {
    local program=$1 target=$2 root=$3 library
    mkdir -p "$(dirname "$root$target")"
    cp "$program" "$root$target"
    for library in $(ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }
                                          $1 ~ /^\// { print $1 }'); do
        mkdir -p "$root$(dirname "$library")"
        cp -L "$library" "$root$library"
    done
}

make_initramfs() {
    local kernel_dir=$1 build=$2 out=$3 root
    root=$(mktemp -d)
    # mktemp's 0700 would keep every user but root out of the whole tree.
    chmod 755 "$root"
    mkdir -p "$root"/{bin,dev,proc,sys,tmp,lib/modules,e2e}
    chmod 1777 "$root/tmp"
    cp /bin/busybox "$root/bin/busybox"
    cp "$here/guest-init.sh" "$root/init"
    chmod +x "$root/init"
    cp "$kernel_dir"/modules/* "$root/lib/modules/"
    copy_with_libraries "$(find_program "$build" vorlan-e2e)" /e2e/vorlan-e2e "$root"
    copy_with_libraries "$(find_program "$build" vorlan-vcard)" /e2e/vorlan-vcard "$root"
    # The udev rule and the tool's permission hint, checked with the real udev.
    copy_with_libraries "$(find_program "$build/cli" vorlan)" /e2e/vorlan "$root"
    copy_with_libraries /lib/systemd/systemd-udevd /e2e/systemd-udevd "$root"
    ln -s /e2e/systemd-udevd "$root/bin/udevadm"
    cp "$source_dir/udev/70-vorlan.rules" "$here/guest-permissions.sh" "$root/e2e/"
    if [ -n "$windows_build" ]; then
        # Paths on the build machine, which the guest mounts and enters.
        {
            echo "wine_script='$wine_script'"
            echo "wine_vcard='$wine_vcard'"
            echo "wine_prefix='$wine_prefix'"
            echo "wine_runs='x64:$wine_run_x64 x86:$wine_run_x86'"
        } >"$root/e2e/windows.conf"
    fi
    (cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) >"$out"
    rm -rf "$root"
}

# A wine prefix for the machine, made here once: wine's first start takes
# long under emulation. winebus's SDL bus is switched off: only then does it
# start its udev bus, which finds the card's hidraw node.
prepare_wine_prefix() {
    local prefix=$wine_prefix
    [ -f "$prefix/.vorlan-e2e-ready" ] && return
    say "preparing the wine prefix $prefix"
    rm -rf "$prefix"
    mkdir -p "$prefix"
    (
        export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
        wineboot --init && wineserver -w &&
            wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' \
                /v 'Enable SDL' /t REG_DWORD /d 0 /f && wineserver -w
    ) </dev/null >/dev/null 2>&1 || die "cannot prepare the wine prefix $prefix"
    touch "$prefix/.vorlan-e2e-ready"
}

under_tmp_or_run() {
    case "$1/" in
        /tmp/* | /run/*) return 0 ;;
    esac
    return 1
}

# Where the machine finds the wine parts: in place, or, when the sources or
# a build lie below /tmp or /run (which the machine covers with its own
# tmpfs), copied to a folder it can see; the prefix is then made there once.
locate_wine_parts() {
    local build=$1 bits stage
    for bits in x86 x64; do
        [ -f "$windows_build/$bits/vorlan/tests/windows/run/vorlan_dll_host.exe" ] ||
            die "no $bits vorlan_dll_host.exe under $windows_build: run scripts/build-windows.sh --test first"
    done
    wine_script=$here/guest-wine.sh
    wine_vcard=$(find_program "$build" vorlan-vcard)
    wine_prefix=$windows_build/e2e-wine-prefix
    wine_run_x64=$windows_build/x64/vorlan/tests/windows/run
    wine_run_x86=$windows_build/x86/vorlan/tests/windows/run
    if under_tmp_or_run "$here" || under_tmp_or_run "$build" || under_tmp_or_run "$windows_build"; then
        stage=$cache/wine
        under_tmp_or_run "$stage" && stage=/var/tmp/vorlan-e2e-wine
        say "the build lies below /tmp or /run, which the machine covers; using copies in $stage"
        mkdir -p "$stage"
        rm -rf "$stage/run-x64" "$stage/run-x86"
        cp "$wine_script" "$stage/guest-wine.sh"
        cp "$wine_vcard" "$stage/vorlan-vcard"
        cp -R "$wine_run_x64" "$stage/run-x64"
        cp -R "$wine_run_x86" "$stage/run-x86"
        wine_script=$stage/guest-wine.sh
        wine_vcard=$stage/vorlan-vcard
        wine_prefix=$stage/e2e-wine-prefix
        wine_run_x64=$stage/run-x64
        wine_run_x86=$stage/run-x86
    fi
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
        windows_build=$(cd "$windows_build" && pwd)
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
