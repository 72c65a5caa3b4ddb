#!/usr/bin/env bash
# Builds the library and runs the example host programs: the card list of
# the cards attached to this machine, then a tour of every function against
# a simulated card.
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/install-deps.sh"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target list_cards tour tour_simulated
echo "--- list_cards (the cards attached to this machine)"
build/examples/list_cards
echo "--- tour of the API against a simulated card"
build/examples/tour_simulated
