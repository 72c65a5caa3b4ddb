#!/usr/bin/env bash
# Installs the Debian packages the build and the test suite need, when they
# are missing; does nothing when all are present. apt-get runs as root: this
# script calls it through sudo when it is not root and sudo is there.
#
# usage: scripts/install-deps.sh [--build-only | --only] [--no-recommends] [PACKAGE...]
#   --build-only     only what building the library, the tool and the
#                    simulated card library needs (the main job); no test tools
#   --only           only the packages named
#   --no-recommends  leave out the packages the named ones merely recommend
#   PACKAGE...       further packages to install with them; NAME:ARCH (such
#                    as libudev-dev:i386) adds the architecture to dpkg first
#   -h, --help       this text
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

build_packages=(cmake make g++ pkg-config libhidapi-dev libudev-dev libhdf5-dev libmosquitto-dev)
# help2man makes vorlan-vcard's manual page; locales lets the tool's test
# make a Latin-1 locale of its own; h5py and h5clear read the HDF5
# recordings back; mosquitto and nats-server are the brokers the stations'
# tests start on loopback, openssl makes their TLS certificates.
test_packages=(googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
               clang-format clang-tidy python3 python3-pytest python3-venv python3-numpy
               dpkg-dev file binutils help2man locales busybox-static python3-h5py hdf5-tools
               mosquitto mosquitto-clients nats-server openssl)

packages=("${build_packages[@]}" "${test_packages[@]}")
apt_options=()
while [ $# -gt 0 ]; do
    case $1 in
    --build-only) packages=("${build_packages[@]}") ;;
    --only) packages=() ;;
    --no-recommends) apt_options+=(--no-install-recommends) ;;
    -h | --help)
        sed -n '2,/^set -/p' "$0" | sed '$d; s/^# \{0,1\}//'
        exit 0
        ;;
    --) shift; break ;;
    -*)
        say "unknown option $1 (see --help)"
        exit 2
        ;;
    *) break ;;
    esac
    shift
done
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    die "these packages are missing; run this as root or install them: ${missing[*]}"
fi
say "installing: ${missing[*]}"
# A package of another architecture needs that architecture known to dpkg.
for package in "${missing[@]}"; do
    case $package in
    *:*)
        arch=${package##*:}
        if [ "$arch" != "$(dpkg --print-architecture)" ] &&
            ! dpkg --print-foreign-architectures | grep -qxF "$arch"; then
            as_root dpkg --add-architecture "$arch"
        fi
        ;;
    esac
done
as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${apt_options[@]}" "${missing[@]}"
