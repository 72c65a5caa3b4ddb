# shellcheck shell=bash
# The end-to-end machine's kernel and modules (sourced by run-qemu.sh):
# Debian's current kernel package, fetched with apt and unpacked once into
# the cache, with the modules the test needs and everything they depend on.
#
#   prepare_kernel   prints the folder holding vmlinuz (and vmlinux when it
#                    could be cut out), modules/ and modules/load-order
#
# Reads: cache (the cache folder), wanted_modules (module names), and
# kernel_metapackage when set (run-qemu-arm64.sh: linux-image-arm64:arm64).
kernel_metapackage=${kernel_metapackage:-linux-image-amd64}

# The versioned kernel package that the metapackage currently depends on;
# nothing while apt has no package lists.
kernel_package_name() {
    { apt-cache depends "$kernel_metapackage" 2>/dev/null || true; } |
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
    grep -qxF "$name" "$out.names" 2>/dev/null && return
    file=$(module_file "$modules_root" "$name")
    [ -n "$file" ] || die "module $name not found in the kernel package"
    # Module names are words without spaces: one per dependency.
    for dependency in $(module_dependencies "$file"); do
        add_module_with_dependencies "$modules_root" "$dependency" "$out"
    done
    echo "$name" >>"$out.names"
    cp "$file" "$out/"
    basename "$file" >>"$out/load-order"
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

# The newest kernel already unpacked in the cache, for when apt cannot say
# which one is current.
cached_kernel() {
    local dir newest=""
    for dir in "$cache"/linux-image-*/; do
        [ -d "$dir" ] || continue
        if [ -z "$newest" ] || [ "$(printf '%s\n%s\n' "$newest" "$dir" | sort -V | tail -n 1)" = "$dir" ]; then
            newest=$dir
        fi
    done
    printf '%s' "${newest%/}"
}

prepare_kernel() {
    local package kernel_dir work modules_root module
    local -a debs unpacked
    package=$(kernel_package_name)
    if [ -z "$package" ]; then
        apt_update_once
        package=$(kernel_package_name)
    fi
    if [ -z "$package" ]; then
        kernel_dir=$(cached_kernel)
        [ -n "$kernel_dir" ] || die "cannot resolve the kernel package of $kernel_metapackage"
        say "apt cannot resolve the kernel now; using the cached $kernel_dir"
        printf '%s\n' "$kernel_dir"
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
        debs=("$work"/*.deb)
        dpkg-deb -x "${debs[0]}" "$work/root"
        mkdir -p "$kernel_dir/modules"
        unpacked=("$work"/root/boot/vmlinuz-*)
        cp "${unpacked[0]}" "$kernel_dir/vmlinuz"
        unpacked=("$work"/root/lib/modules/*/)
        modules_root=${unpacked[0]}
        for module in "${wanted_modules[@]}"; do
            add_module_with_dependencies "$modules_root" "$module" "$kernel_dir/modules"
        done
        rm -f "$kernel_dir/modules.names"
        extract_uncompressed_kernel "$kernel_dir/vmlinuz" "$kernel_dir/vmlinux" || true
        rm -rf "$work"
        echo "${wanted_modules[*]}" >"$kernel_dir/ready"
    fi
    printf '%s\n' "$kernel_dir"
}

apt_updated=0
apt_update_once() {
    if [ "$apt_updated" -eq 0 ]; then
        as_root apt-get -o DPkg::Lock::Timeout=600 update -qq >&2 || true
        apt_updated=1
    fi
}
