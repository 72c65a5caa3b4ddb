#!/usr/bin/env bash
# Installs the Debian packages the build and the test suite need, when they
# are missing. Needs root (apt-get); does nothing when all are present.
#
# usage: scripts/install-deps.sh [--build-only] [PACKAGE...]
#   --build-only  only what building the library, the tool and the simulated
#                 card library needs (the main job); no test tools
#   PACKAGE...    further packages to install with them
set -euo pipefail

build_packages=(cmake make g++ pkg-config libhidapi-dev libudev-dev)
# help2man makes vorlan-vcard's manual page; locales lets the tool's test
# make a Latin-1 locale of its own.
test_packages=(googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
               clang-format clang-tidy python3 python3-pytest python3-venv python3-numpy
               dpkg-dev file binutils help2man locales)

packages=("${build_packages[@]}")
if [ "${1:-}" = --build-only ]; then
    shift
else
    packages+=("${test_packages[@]}")
fi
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
echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "these packages are missing; run this as root or install them: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
