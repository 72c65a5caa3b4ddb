#!/usr/bin/env bash
# Fetches the two third-party parts of the browser panel (vorlan view) into
# deps/ beside the sources (VORLAN_DEPS chooses another folder); nothing of
# them is committed:
#   cpp-httplib  the header-only HTTP server, from Debian's source package
#                cpp-httplib (the binary package is its split form, which
#                cannot build the Windows exe); apt checks it against the
#                signed archive index
#   uPlot 1.6.32 the charting library, npm pack by name, version and
#                integrity value
# A second run reuses what is there. Prints the folder on success.
#
# usage: scripts/fetch-panel-deps.sh
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root=$vorlan_root
deps=${VORLAN_DEPS:-$root/deps}

readonly uplot_package=uplot@1.6.32
readonly uplot_tarball=uplot-1.6.32.tgz
readonly uplot_integrity=sha512-KIMVnG68zvu5XXUbC4LQEPnhwOxBuLyW1AHtpm6IKTXImkbLgkMy+jabjLgSLMasNuGGzQm/ep3tOkyTxpiQIw==

case ${1:-} in
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    "") ;;
    *) die "unknown argument $1 (usage: $0)" ;;
esac

fetch_httplib() {
    local dir=$deps/cpp-httplib
    [ -f "$dir/.complete" ] && return
    command -v apt-get >/dev/null || die "apt-get is missing: cpp-httplib comes from Debian's source package"
    local work=$deps/cpp-httplib-fetch
    rm -rf "$work" "$dir"
    mkdir -p "$work/parts" "$work/lists/partial" "$dir"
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
    [ "$found" = 1 ] || die "no apt source list found to fetch cpp-httplib's sources from"
    # Every file apt writes stays in that folder too, so that no root is
    # needed.
    mkdir -p "$work/cache/archives/partial"
    local options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/parts"
                   -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
                   -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)")
    say "fetching cpp-httplib's sources (Debian source package)"
    apt-get "${options[@]}" -qq update >&2 || die "apt-get update of the source lists failed"
    (cd "$work" && apt-get "${options[@]}" -qq source --download-only cpp-httplib >&2) ||
        die "apt-get source cpp-httplib failed"
    local orig
    orig=$(find "$work" -maxdepth 1 -name 'cpp-httplib_*.orig.tar.*' | head -n 1)
    [ -n "$orig" ] || die "the source package holds no cpp-httplib_*.orig.tar.*"
    mkdir -p "$work/unpack"
    tar -xf "$orig" -C "$work/unpack"
    local top
    top=$(find "$work/unpack" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    [ -f "$top/httplib.h" ] || die "no httplib.h at the top of $(basename "$orig")"
    cp "$top/httplib.h" "$top/LICENSE" "$dir/"
    basename "$orig" | sed 's/^cpp-httplib_\(.*\)\.orig\.tar\..*/\1/' >"$dir/VERSION"
    rm -rf "$work"
    touch "$dir/.complete"
    say "cpp-httplib $(cat "$dir/VERSION") in $dir"
}

fetch_uplot() {
    local dir=$deps/uplot
    [ -f "$dir/.complete" ] && return
    command -v npm >/dev/null || need_packages --no-recommends npm ||
        die "npm is missing: it fetches $uplot_package (Debian: apt-get install npm)"
    local work=$deps/uplot-fetch
    rm -rf "$work" "$dir"
    mkdir -p "$work" "$dir"
    say "fetching $uplot_package"
    (cd "$work" && npm pack --silent "$uplot_package" >/dev/null) || die "npm pack $uplot_package failed"
    [ -f "$work/$uplot_tarball" ] || die "npm pack $uplot_package left no $uplot_tarball"
    integrity_matches "$work/$uplot_tarball" "$uplot_integrity" ||
        die "$uplot_tarball does not match its integrity value $uplot_integrity"
    tar -xzf "$work/$uplot_tarball" -C "$work" package/dist/uPlot.iife.min.js package/dist/uPlot.min.css package/LICENSE
    cp "$work/package/dist/uPlot.iife.min.js" "$work/package/dist/uPlot.min.css" "$work/package/LICENSE" "$dir/"
    echo 1.6.32 >"$dir/VERSION"
    rm -rf "$work"
    touch "$dir/.complete"
    say "uPlot 1.6.32 in $dir"
}

mkdir -p "$deps"
fetch_httplib
fetch_uplot
echo "$deps"
