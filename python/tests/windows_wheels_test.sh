#!/usr/bin/env bash
# Builds the two Windows wheels (win32, win_amd64) from the DLLs that
# scripts/build-windows.sh built, and checks them: each wheel's tag against
# the machine type of the DLLs inside, its RECORD, and that the package
# finds its DLLs beside itself. Run after scripts/build-windows.sh; fails
# when its DLLs are missing.
#
#   python/tests/windows_wheels_test.sh [--windows-build DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
windows_build=${VORLAN_WINDOWS_BUILD:-$root/build-windows}
while [ $# -gt 0 ]; do
    case "$1" in
        --windows-build) windows_build=$2; shift ;;
        *) echo "windows_wheels_test.sh: unknown argument: $1" >&2; exit 2 ;;
    esac
    shift
done

# An interpreter earlier in PATH may lack pytest where Debian's has it.
python=""
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c "import pytest" 2>/dev/null; then
        python=$candidate
        break
    fi
done
if [ -z "$python" ]; then
    echo "windows_wheels_test.sh: no python3 with pytest (Debian: python3-pytest)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/scripts/build-wheel.sh" --windows-build "$windows_build" --out "$work" >/dev/null
# The checks need no card library: no fixture of the package's suite loads one.
VORLAN_WINDOWS_WHEELS=$work VORLAN_WINDOWS_WHEELS_REQUIRED=1 VORLAN_WINDOWS_BUILD=$windows_build \
    PYTHONPATH="$root/python" PYTHONDONTWRITEBYTECODE=1 \
    "$python" -m pytest -q -p no:cacheprovider --noconftest "$root/python/tests/test_windows_wheels.py"
for wheel in "$work"/*.whl; do
    echo "windows_wheels_test.sh: $(basename "$wheel"): $(stat -c %s "$wheel") bytes"
done
