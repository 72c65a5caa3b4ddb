#!/usr/bin/env bash
# Installs the Debian packages the build and the test suite need, when they
# are missing. Needs root (apt-get); does nothing when all are present.
set -euo pipefail

packages=(cmake make g++ pkg-config libhidapi-dev libudev-dev googletest libgtest-dev
          libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format clang-tidy
          python3 python3-pytest python3-venv python3-numpy dpkg-dev file binutils "$@")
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
