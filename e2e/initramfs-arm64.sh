# shellcheck shell=bash
# The arm64 end-to-end machine's initramfs (sourced by run-qemu-arm64.sh):
# Debian's arm64 busybox, the HID modules, the arm64 test programs and the
# tool with every library they load, and the same /init as the x86-64
# machine. No udev: Debian's udev cannot be installed for arm64 beside the
# machine's own, and the card's rule and the tool's permission hint are
# checked by the x86-64 machine; this one is about the HID stack.
#
#   prepare_arm64_busybox       prints the path of the arm64 busybox
#   make_arm64_initramfs KERNEL-DIR BUILD-DIR OUT
#
# Reads: here (the e2e/ folder), cache. Uses find_program and
# copy_with_libraries of initramfs.sh, whose ldd is scripts/arm64/ldd here.

prepare_arm64_busybox() {
    local dir=$cache/busybox work debs
    if [ ! -x "$dir/bin/busybox" ]; then
        say "fetching busybox-static:arm64"
        rm -rf "$dir"
        mkdir -p "$cache"
        work=$(mktemp -d "$cache/fetch.XXXXXX")
        (cd "$work" && apt-get download -qq -o APT::Sandbox::User=root busybox-static:arm64 >&2)
        debs=("$work"/*.deb)
        dpkg-deb -x "${debs[0]}" "$work/root"
        mkdir -p "$dir/bin"
        cp "$work/root/bin/busybox" "$dir/bin/busybox"
        rm -rf "$work"
    fi
    printf '%s\n' "$dir/bin/busybox"
}

make_arm64_initramfs() {
    local kernel_dir=$1 build=$2 out=$3 root
    root=$(mktemp -d)
    # mktemp's 0700 would keep every user but root out of the whole tree.
    chmod 755 "$root"
    mkdir -p "$root"/{bin,dev,proc,sys,tmp,lib/modules,e2e}
    chmod 1777 "$root/tmp"
    cp "$(prepare_arm64_busybox)" "$root/bin/busybox"
    cp "$here/guest-init.sh" "$root/init"
    chmod +x "$root/init"
    cp "$kernel_dir"/modules/* "$root/lib/modules/"
    copy_with_libraries "$(find_program "$build" vorlan-e2e)" /e2e/vorlan-e2e "$root"
    copy_with_libraries "$(find_program "$build" vorlan-vcard)" /e2e/vorlan-vcard "$root"
    copy_with_libraries "$(find_program "$build/cli" vorlan)" /e2e/vorlan "$root"
    (cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) >"$out"
    rm -rf "$root"
}
