#!/usr/bin/env bash
# Builds everything and runs the whole test suite:
#   1. the simulator suite and the shipped-library tests, warnings as errors;
#   2. the simulator suite again under AddressSanitizer and
#      UndefinedBehaviorSanitizer, with the tool and both card libraries:
#      the tool's tests, and record, read, the card commands and view (a
#      page recording in each format, the card commands from the page) with
#      their readers on simulated cards that fail (label sanitize-tool);
#      then under ThreadSanitizer the tool's unit tests, record of two
#      cards and view with page requests in parallel (label tsan);
#   3. the sources against .clang-format and .clang-tidy (check-style.sh);
#   4. the fuzz targets for a short, fixed number of runs;
#   5. the 32-bit Linux and the Windows builds with their suites (wine), and
#      the shipped vorlan.dll of both bitnesses with its tests and packages
#      (scripts/build-windows.sh);
#   6. the arm64 build with its packages and wheel, its suite under qemu's
#      user emulation (scripts/build-arm64.sh --test), and the end-to-end
#      test on Debian's arm64 kernel under qemu (e2e/run-qemu-arm64.sh);
#   7. the end-to-end test of the shipped library on a real kernel HID stack
#      in a virtual machine, built into a folder whose name holds a space
#      and a quote, and of the shipped vorlan.dll in wine there;
#   8. the Debian packages installed on this machine with dpkg, used, and
#      purged (label system; needs root: through sudo when not root).
# Step 1 includes the test panel of 'vorlan view' in headless Chromium: its
# two third-party parts are fetched first (scripts/fetch-panel-deps.sh).
# Installs what it needs (apt-get; through sudo when not root) when missing.
# Set VORLAN_QUICK=1 to run only steps 1 to 3.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$vorlan_root"
root=$vorlan_root
jobs=$(nproc)

step() { printf '\n=== %s ===\n' "$*"; }

# groff and man check the manual pages, lintian the packages; Chromium,
# its driver, Selenium and PIL test the panel's page in a real browser;
# mono compiles and runs the C# binding.
"$root/scripts/install-deps.sh" groff-base man-db lintian chromium chromium-driver python3-selenium \
    python3-pil mono-mcs mono-runtime
"$root/scripts/fetch-panel-deps.sh" >/dev/null

step "build and test (warnings are errors)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON \
      -DVORLAN_REQUIRE_TEST_DEPS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

step "test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVORLAN_WERROR=ON -DVORLAN_SANITIZE=ON \
      -DVORLAN_REQUIRE_TEST_DEPS=ON -DVORLAN_BENCHMARKS=OFF -DVORLAN_EXAMPLES=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

step "test the tool's threads under ThreadSanitizer"
# Only what the label tsan runs is built (target vorlan_tsan_tests).
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVORLAN_WERROR=ON -DVORLAN_SANITIZE=thread \
      -DVORLAN_REQUIRE_TEST_DEPS=ON -DVORLAN_BENCHMARKS=OFF -DVORLAN_EXAMPLES=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target vorlan_tsan_tests
ctest --test-dir build-tsan -L tsan --output-on-failure -j "$jobs"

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

if [ -x "$root/scripts/build-arm64.sh" ]; then
    step "arm64: build, packages and wheel, the suite under qemu-user, the end-to-end machine"
    "$root/scripts/build-arm64.sh" --test
    "$root/e2e/run-qemu-arm64.sh" "$root/build-arm64"
fi

if [ -x "$root/e2e/run-qemu.sh" ]; then
    step "end-to-end on the Linux HID stack (qemu)"
    # With the Windows DLLs built above, the machine also runs them in wine.
    if [ -d "$root/build-windows/x64/vorlan" ] && [ -d "$root/build-windows/x86/vorlan" ]; then
        export VORLAN_E2E_WINDOWS="$root/build-windows"
    fi
    # The machine copies the programs and their libraries to the paths they
    # have here, and the loader follows run paths into them: a build folder
    # with a space and a quote in its name shows every step takes any path.
    e2e_build="$root/build-e2e/with space and 'quote"
    cmake -S . -B "$e2e_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON \
          -DVORLAN_TESTS=OFF -DVORLAN_BENCHMARKS=OFF -DVORLAN_EXAMPLES=OFF >/dev/null
    cmake --build "$e2e_build" -j "$jobs" --target vorlan-e2e vorlan-vcard vorlan-cli >/dev/null
    "$root/e2e/run-qemu.sh" "$e2e_build"
fi

step "Debian packages: install, use and purge on this machine"
if [ "$(id -u)" -eq 0 ]; then
    VORLAN_SYSTEM_TESTS=1 ctest --test-dir build -L system --output-on-failure
elif command -v sudo >/dev/null; then
    # ctest as root writes its logs into build/Testing: hand them back.
    status=0
    sudo -- env VORLAN_SYSTEM_TESTS=1 ctest --test-dir build -L system --output-on-failure || status=$?
    sudo -- chown -R "$(id -u):$(id -g)" build/Testing
    exit "$status"
else
    say "not root and no sudo: the Debian packages are not installed on this machine (skipped)"
fi
