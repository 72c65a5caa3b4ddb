#!/usr/bin/env bash
# The main job: builds the library, the vorlan tool and the simulated card
# library, lists the cards attached to this machine, then shows a block of
# measured values and the sensor reading of a simulated card, so there is
# real output on a machine without a card.
#
# Installs only what building needs. Builds what cmake --install installs
# (the libraries, the tools, their manual pages and completion), so that
# cmake --install build can follow; the tests are left to scripts/test.sh.
# The build's own output goes to build/main-job.log and is shown only when
# the build fails.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$vorlan_root"
log=build/main-job.log
mkdir -p build

# The test panel's two third-party parts; without them (no network) the
# tool is built without 'vorlan view'.
"$PWD/scripts/fetch-panel-deps.sh" >"$log" 2>&1 || say "the panel's parts could not be fetched (see $log); vorlan view is left out"
if ! { "$PWD/scripts/install-deps.sh" --build-only &&
       cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build -j "$(nproc)" --target vorlan_install_parts; } \
       >>"$log" 2>&1; then
    cat "$log"
    die "the build failed; its output is above and in $log"
fi
vorlan=build/cli/vorlan
echo "built: build/libvorlan.so, build/cli/vorlan, the simulated card library (log: $log)"

echo
echo "== cards attached to this machine (vorlan list)"
"$vorlan" list || true

echo
echo "== a simulated card (vorlan --simulated list)"
"$vorlan" --quiet --simulated list

echo
echo "== the first 12 data positions of a block from the simulated card"
echo "   (vorlan --simulated read --count 32 --blocks 1 --format csv-long)"
block=$("$vorlan" --quiet --simulated read --count 32 --blocks 1 --format csv-long)
printf '%s\n' "$block" | sed -n '1,13p' | awk -F, '{ for (i = 1; i <= NF; i++) printf "%-11s", $i; print "" }'

echo
echo "== the sensor of the simulated card (vorlan --simulated sensor)"
"$vorlan" --quiet --simulated sensor
