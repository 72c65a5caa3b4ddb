# shellcheck shell=bash
# The end-to-end machine's initramfs (sourced by run-qemu.sh): busybox, the
# HID modules, the test programs with every library they load, udev, and
# /init.
#
#   make_initramfs KERNEL-DIR BUILD-DIR OUT
#
# Reads: here (the e2e/ folder), source_dir, windows_build; with a Windows
# build also the wine_* paths of wine-staging.sh.

find_program() {
    local build=$1 name=$2 found
    found=$(find "$build" -type f -name "$name" -perm -u+x -print -quit)
    [ -n "$found" ] || die "$name not found under $build"
    printf '%s\n' "$found"
}

# The absolute paths of the shared libraries a program loads, one a line,
# as ldd resolves them. ldd writes "\tNAME => PATH (0xADDRESS)" and, for
# the loader, "\tPATH (0xADDRESS)"; a path may hold spaces, so each line is
# cut at those markers, not split into words.
libraries_of() {
    local line path
    while IFS= read -r line; do
        line=${line#$'\t'}
        case $line in
        *' => /'*) path=${line#* => } ;;
        /*) path=$line ;;
        *) continue ;;
        esac
        printf '%s\n' "${path% (0x*)}"
    done < <(ldd "$1")
}

# Copies a program and every shared library it loads to the same absolute
# paths inside the image, so its run path still works.
copy_with_libraries() {
    local program=$1 target=$2 root=$3 library
    mkdir -p "$(dirname "$root$target")"
    cp "$program" "$root$target"
    while IFS= read -r library; do
        mkdir -p "$root$(dirname "$library")"
        cp -L "$library" "$root$library"
    done < <(libraries_of "$program")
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
    cp "$source_dir/udev/70-vorlan.rules" "$here/guest-permissions.sh" "$here/guest-arguments.sh" "$root/e2e/"
    if [ -n "$windows_build" ]; then
        # Paths on the build machine, which the guest mounts and enters.
        write_wine_arguments "$root/e2e/wine-arguments"
    fi
    (cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) >"$out"
    rm -rf "$root"
}
