#!/usr/bin/env bash
# Installs the Debian packages on this machine with dpkg, uses them as a
# user would, then removes and purges them and looks for anything left:
#   1. dpkg -i of libvorlan0, libvorlan-dev, vorlan-tools, python3-vorlan;
#   2. the tool (vorlan --simulated list), its manual page and completion,
#      a C program through pkg-config, a CMake project through
#      find_package(vorlan), the Python package on the simulated card;
#   3. dpkg -r, then dpkg -P: no file of the packages, nothing named vorlan
#      under /usr, /etc/udev or /lib/udev, no dpkg record.
# It changes the system: it runs only as root and only with
# VORLAN_SYSTEM_TESTS=1 (the full test command sets it), and exits 77
# (skipped) otherwise. Takes the same arguments as install_test.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cflags=""
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2 ;;
    --version) version=$2 ;;
    --deb-version) deb_version=$2 ;;
    --cc) cc=$2 ;;
    --cflags=*) cflags=${1#--cflags=}; shift; continue ;;
    --cmake) cmake=$2 ;;
    --cpack) cpack=$2 ;;
    --expect) expect=$2 ;;
    --libdir | --deb-libdir | --udev-dir | --python-dir | --completion-dir | --systemd-dir) ;;
    *) echo "usage: $0 (the arguments of install_test.sh)" >&2; exit 2 ;;
    esac
    shift 2
done
expects() { case ",${expect:-}," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

if [ "${VORLAN_SYSTEM_TESTS:-0}" != 1 ]; then
    echo "installs packages on this machine: skipped without VORLAN_SYSTEM_TESTS=1"
    exit 77
fi
if [ "$(id -u)" != 0 ] || ! command -v dpkg >/dev/null; then
    echo "needs root and dpkg: skipped"
    exit 77
fi

packages=(libvorlan0 libvorlan-dev)
expects cli && packages+=(vorlan-tools)
expects python && packages+=(python3-vorlan)

# One run at a time on this machine, whichever build tree it comes from.
exec 9>/run/lock/vorlan-package-test.lock
flock -w 900 9 || { echo "FAIL: another package test holds the lock" >&2; exit 1; }

installed() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^[a-z]i'; }
known() { dpkg-query -W "$1" >/dev/null 2>&1; }
for package in "${packages[@]}" vorlan; do
    if known "$package"; then
        echo "FAIL: $package is already known to dpkg; remove it (dpkg -P $package) to run this test" >&2
        exit 1
    fi
done

work=$(mktemp -d)
cleanup() {
    # Whatever failed, the machine keeps none of the packages.
    local package
    for package in "${packages[@]}"; do
        if known "$package"; then dpkg_retry -P "$package" >/dev/null 2>&1 || true; fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# apt or dpkg of someone else may hold the lock for a while: wait for it.
dpkg_retry() {
    local output
    for _ in $(seq 60); do
        if output=$(dpkg "$@" 2>&1); then
            printf '%s\n' "$output"
            return 0
        fi
        grep -qiE 'lock|locked' <<<"$output" || { printf '%s\n' "$output" >&2; return 1; }
        sleep 5
    done
    printf '%s\n' "$output" >&2
    return 1
}

# What is named vorlan before: a build installed by hand (say under
# /usr/local) is not the packages' to take away.
named_vorlan() { find /usr /etc/udev /lib/udev -xdev -iname '*vorlan*' 2>/dev/null | sort -u; }
named_vorlan >"$work/named-before"

echo "--- 1. dpkg -i"
"$here/build_packages.sh" "$cpack" "$build" "$work/package"
debs=()
for package in "${packages[@]}"; do
    deb=$(find "$work/package" -maxdepth 1 -name "${package}_${deb_version}_*.deb" | head -n 1)
    [ -n "$deb" ] || { echo "FAIL: no ${package}_${deb_version} package was built" >&2; exit 1; }
    debs+=("$deb")
    dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' >>"$work/paths"
done
dpkg_retry -i "${debs[@]}" >"$work/dpkg-install.log" || { echo "FAIL: dpkg -i" >&2; exit 1; }
for package in "${packages[@]}"; do
    installed "$package" || fail "$package is not installed after dpkg -i"
done

echo "--- 2. use"
ldconfig -p | grep -F libvorlan.so.0 >/dev/null || fail "the loader's cache lacks libvorlan.so.0"
if expects cli; then
    output=$(env -i PATH=/usr/bin:/bin vorlan --version 2>&1) && [ "$output" = "vorlan $version" ] \
        || fail "vorlan --version: $output"
    output=$(env -i PATH=/usr/bin:/bin VORLAN_SIMULATED_CLOCK=virtual vorlan --simulated list 2>&1) && grep -q '^slot 0: ' <<<"$output" \
        || fail "vorlan --simulated list: $output"
    [ "$(man -w vorlan 2>/dev/null)" = /usr/share/man/man1/vorlan.1.gz ] || fail "man -w vorlan: $(man -w vorlan 2>&1)"
    if expects vcard; then
        man -w vorlan-vcard >/dev/null 2>&1 || fail "no manual page for vorlan-vcard"
    fi
    bash -c 'source /usr/share/bash-completion/completions/vorlan && complete -p vorlan' >/dev/null \
        || fail "the bash completion does not load"
fi

# pkg-config of the system: /usr/include and the multiarch directory are the
# compiler's own, so only -lvorlan remains.
if flags=$(pkg-config --cflags --libs vorlan); then
    [ "$(xargs <<<"$flags")" = -lvorlan ] || fail "pkg-config --cflags --libs vorlan: $flags"
    # shellcheck disable=SC2086 # the flags are words
    "$cc" $cflags -Wall -Wextra -Werror -o "$work/use_vorlan" "$here/use_vorlan.c" $flags \
        || fail "use_vorlan.c does not build with pkg-config"
    output=$("$work/use_vorlan" 2>&1) && [[ $output =~ ^cards:\ [0-9]+$ ]] \
        || fail "use_vorlan (pkg-config) printed: $output"
else
    fail "pkg-config does not find vorlan"
fi
if expects simulated; then
    # shellcheck disable=SC2086 # the flags are words
    "$cc" $cflags -o "$work/use_simulated" "$here/use_vorlan.c" -lvorlan-simulated \
        || fail "use_vorlan.c does not link -lvorlan-simulated"
    output=$(VORLAN_SIMULATED_CARDS=2 VORLAN_SIMULATED_CLOCK=virtual "$work/use_simulated" 2>&1) && [ "$output" = "cards: 2" ] \
        || fail "with two simulated cards the program printed: $output"
fi

if "$cmake" -S "$here/consumer" -B "$work/consumer" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DVORLAN_EXPECTED_VERSION="$version" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_C_FLAGS="$cflags -Wall -Wextra -Werror" >"$work/consumer.log" 2>&1 \
    && "$cmake" --build "$work/consumer" >>"$work/consumer.log" 2>&1; then
    grep -q '^vorlan_DIR:PATH=/usr/lib/.*cmake/vorlan$' "$work/consumer/CMakeCache.txt" \
        || fail "find_package(vorlan) took $(grep '^vorlan_DIR' "$work/consumer/CMakeCache.txt")"
    output=$("$work/consumer/use_vorlan" 2>&1) && [[ $output =~ ^cards:\ [0-9]+$ ]] \
        || fail "use_vorlan (find_package) printed: $output"
else
    cat "$work/consumer.log" >&2
    fail "the CMake project does not build against the installed packages"
fi

if expects python; then
    # The system's interpreter, from anywhere, without PYTHONPATH.
    output=$(cd / && env -i PATH=/usr/bin:/bin VORLAN_SIMULATED_CLOCK=virtual python3 -c '
import vorlan
vorlan.load(simulated=True)
cards = vorlan.find_cards()
with vorlan.Card(cards[0].slot) as card:
    block = card.read_block(96)
print(len(cards), len(block.values), vorlan.__file__)' 2>&1) \
        && [[ $output =~ ^[1-9][0-9]*\ 96\ /usr/lib/python3/dist-packages/vorlan/__init__.py$ ]] \
        || fail "python3 with the package: $output"
fi

echo "--- 3. dpkg -r, dpkg -P"
dpkg_retry -r "${packages[@]}" >"$work/dpkg-remove.log" || fail "dpkg -r"
dpkg_retry -P "${packages[@]}" >"$work/dpkg-purge.log" || fail "dpkg -P"
for package in "${packages[@]}"; do
    known "$package" && fail "dpkg still knows $package: $(dpkg-query -W -f='${Status}' "$package")"
    records=$(find /var/lib/dpkg/info -maxdepth 1 -name "$package.*")
    [ -z "$records" ] || fail "dpkg's records of $package are left: $records"
done
# Every file and link of the packages is gone, and every directory that
# only they had (the shared ones, such as /usr/share/doc, stay; /lib, where
# the service's unit goes, is a link to usr/lib on a merged /usr).
while IFS= read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then
        if [ -d "$path" ]; then
            dpkg -S "$path" >/dev/null 2>&1 || fail "left behind: $path/ ($(find "$path" -mindepth 1 -maxdepth 1 -printf '%f '))"
        else
            fail "left behind: $path"
        fi
    fi
done < <(sort -u "$work/paths")
named_vorlan >"$work/named-after"
left=$(comm -13 "$work/named-before" "$work/named-after")
[ -z "$left" ] || fail "left behind: $left"
ldconfig -p | grep -F libvorlan >&2 && fail "the loader's cache still names libvorlan"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package test passed: ${packages[*]} installed, used, purged, nothing left"
