#!/usr/bin/env bash
# Prints the library's own instructions per report read through GetZunData,
# counted by callgrind on the simulated card library: a figure that does not
# depend on how busy the machine is, to compare from commit to commit.
#
#   scripts/instructions-per-report.sh [BUILD_DIR]     (default: build)
#
# VORLAN_LIBRARY=path/to/libvorlan-simulated.so counts that library (an
# older commit's build, say) with this build's reader.
#
# Only the library's code is counted: collection is on inside GetZunData and
# off inside every hid_* function (the simulated hidapi and, behind it, the
# card model) and the platform pause. The first block of a run opens the
# card, so two runs of different lengths are counted and the figure is the
# difference of their instructions over the difference of their reports.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$vorlan_root"
build=${1:-build}

command -v valgrind >/dev/null || need_packages valgrind
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j 4 --target vorlan_simulated_card vorlan_simulated_reads >/dev/null

library=${VORLAN_LIBRARY:-$build/libvorlan-simulated.so}
driver=$build/bench/vorlan_simulated_reads
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# count BLOCKS: prints "<instructions> <reports>" of a run of BLOCKS blocks.
count() {
    valgrind --tool=callgrind --collect-atstart=no \
        --toggle-collect=GetZunData --toggle-collect='hid_*' \
        --toggle-collect='vorlan::platform::*' \
        --callgrind-out-file="$scratch/callgrind.$1" \
        "$driver" "$library" "$1" >"$scratch/reads.$1" 2>"$scratch/valgrind.$1"
    printf '%s %s\n' "$(awk '/^summary:/ { print $2 }' "$scratch/callgrind.$1")" \
        "$(awk '{ print $1 }' "$scratch/reads.$1")"
}

read -r shortInstructions shortReports < <(count 2)
read -r longInstructions longReports < <(count 6)
reports=$((longReports - shortReports))
instructions=$((longInstructions - shortInstructions))
echo "library instructions per report through GetZunData:" \
    "$(((instructions + reports / 2) / reports)) ($instructions instructions over $reports reports)"
