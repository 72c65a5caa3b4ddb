#!/usr/bin/env bash
# Builds everything and runs the whole test suite:
#   1. the simulator suite and the shipped-library tests, warnings as errors;
#   2. the simulator suite again under AddressSanitizer and
#      UndefinedBehaviorSanitizer;
#   3. the sources against .clang-format and .clang-tidy (check-style.sh);
#   4. the fuzz targets for a short, fixed number of runs;
#   5. the 32-bit Linux and the Windows builds with their suites (wine), and
#      the shipped vorlan.dll of both bitnesses with its tests and packages
#      (scripts/build-windows.sh);
#   6. the end-to-end test of the shipped library on a real kernel HID stack
#      in a virtual machine, and of the shipped vorlan.dll in wine there;
#   7. the Debian packages installed on this machine with dpkg, used, and
#      purged (label system; needs root).
# Installs what it needs (apt-get, as root) when missing.
# Set VORLAN_QUICK=1 to run only steps 1 to 3.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

step() { printf '\n=== %s ===\n' "$*"; }

# groff and man check the manual pages, lintian the packages.
"$root/scripts/install-deps.sh" groff-base man-db lintian

step "build and test (warnings are errors)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON \
      -DVORLAN_REQUIRE_TEST_DEPS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

step "test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVORLAN_WERROR=ON -DVORLAN_SANITIZE=ON \
      -DVORLAN_REQUIRE_TEST_DEPS=ON \
      -DVORLAN_SHIPPED=OFF -DVORLAN_BENCHMARKS=OFF -DVORLAN_EXAMPLES=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

step "format and static checks"
"$root/scripts/check-style.sh"

if [ "${VORLAN_QUICK:-0}" = 1 ]; then
    exit 0
fi

step "fuzz targets, short runs"
"$root/scripts/fuzz.sh" 20000

if [ -x "$root/scripts/test-cross.sh" ]; then
    step "32-bit Linux and Windows builds"
    "$root/scripts/test-cross.sh"
fi

if [ -x "$root/e2e/run-qemu.sh" ]; then
    step "end-to-end on the Linux HID stack (qemu)"
    # With the Windows DLLs built above, the machine also runs them in wine.
    if [ -d "$root/build-windows/x64/vorlan" ] && [ -d "$root/build-windows/x86/vorlan" ]; then
        export VORLAN_E2E_WINDOWS="$root/build-windows"
    fi
    "$root/e2e/run-qemu.sh" "$root/build"
fi

step "Debian packages: install, use and purge on this machine"
VORLAN_SYSTEM_TESTS=1 ctest --test-dir build -L system --output-on-failure
