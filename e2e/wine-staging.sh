# shellcheck shell=bash
# The wine part of the end-to-end machine (sourced by run-qemu.sh): where the
# machine finds the shipped vorlan.dll runs on the build machine's file
# system, the wine prefix they use, and the file that hands those paths to
# the machine.
#
#   locate_wine_parts BUILD-DIR   sets wine_script, wine_vcard, wine_prefix,
#                                 wine_run_x64 and wine_run_x86
#   prepare_wine_prefix           makes wine_prefix once
#   write_wine_arguments FILE     writes guest-wine.sh's arguments to FILE
#
# Reads: here, cache, windows_build.

under_tmp_or_run() {
    case "$1/" in
    /tmp/* | /run/*) return 0 ;;
    esac
    return 1
}

# In place, or, when the sources or a build lie below /tmp or /run (which the
# machine covers with its own tmpfs), copied to a folder it can see; the
# prefix is then made there once.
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

# Made here once: wine's first start takes long under emulation. winebus's
# SDL bus is switched off: only then does it start its udev bus, which finds
# the card's hidraw node.
prepare_wine_prefix() {
    (wine_prepare_prefix "$wine_prefix" \
        wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' \
        /v 'Enable SDL' /t REG_DWORD /d 0 /f) ||
        die "cannot prepare the wine prefix $wine_prefix"
    # Every run of the machine writes to the prefix's registry (the devices
    # winebus saw, its services), and after some runs wine's HID bus showed
    # no card at all: each run starts from the registry as it was made.
    local kept=$wine_prefix/.vorlan-registry
    if [ ! -f "$kept/system.reg" ]; then
        mkdir -p "$kept"
        cp "$wine_prefix"/*.reg "$kept/"
    else
        cp "$kept"/*.reg "$wine_prefix/"
    fi
}

# The machine's /init runs guest-wine.sh as root with the build machine's
# whole tree mounted writable, so no character of these paths may become
# code there: they travel as NUL-terminated words that guest-arguments.sh
# hands on as arguments, never as text a shell reads.
write_wine_arguments() {
    printf '%s\0' "$wine_script" "$wine_vcard" "$wine_prefix" \
        "x64:$wine_run_x64" "x86:$wine_run_x86" >"$1"
}
