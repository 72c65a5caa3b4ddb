#!/usr/bin/env bash
# Builds the wheel from a build tree, installs it offline into a fresh venv,
# and uses it there with nothing else installed: no VORLAN_LIBRARY, no
# PYTHONPATH, run from outside the source tree.
#
#   python/tests/wheel_test.sh --build DIR --python PYTHON --version V
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift ;;
        --python) python=$2; shift ;;
        --version) version=$2; shift ;;
        *) echo "wheel_test.sh: unknown argument: $1" >&2; exit 2 ;;
    esac
    shift
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

wheel=$("$root/scripts/build-wheel.sh" --build "$build" --out "$work/dist")
case "$(basename "$wheel")" in
    "vorlan-$version-py3-none-linux_"*.whl) ;;
    *) echo "unexpected wheel name: $wheel" >&2; exit 1 ;;
esac

"$python" -m venv "$work/venv"
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
    "$work/venv/bin/pip" install --no-index --quiet "$wheel"

cd "$work"
# The simulated card on its virtual clock, so the block below takes no real time.
clean=(env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8 VORLAN_SIMULATED_CLOCK=virtual)
"${clean[@]}" "$work/venv/bin/python" - "$work/venv" "$version" <<'PY'
import pathlib, sys
import vorlan

venv, version = pathlib.Path(sys.argv[1]), sys.argv[2]
package = pathlib.Path(vorlan.__file__).parent
assert package.is_relative_to(venv), package
assert (package / "py.typed").is_file()
assert vorlan.__version__ == version, vorlan.__version__
# Both libraries come from beside the installed package.
assert pathlib.Path(vorlan.load().name).parent == package
library = vorlan.load(simulated=True)
assert pathlib.Path(library.name) == package / "libvorlan-simulated.so.0", library.name
block = vorlan.Card(0).read_block(960)
assert block.kind == 34 and len(block.values) >= 960, block
print("wheel works:", library.name)
PY
"${clean[@]}" "$work/venv/bin/python" -m vorlan --simulated list | grep -q "^slot 0: "
