#!/usr/bin/env bash
# The main job: builds the library, the vorlan tool and the simulated card
# library, lists the cards attached to this machine, then reads a few blocks
# and the sensor from a simulated card, so there is real output on a machine
# without a card.
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/install-deps.sh"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target vorlan vorlan-cli vorlan_simulated_card
vorlan=build/cli/vorlan

echo "--- vorlan list (the cards attached to this machine)"
"$vorlan" list || true
echo
echo "--- vorlan --simulated list"
"$vorlan" --simulated list
echo
echo "--- vorlan --simulated read --count 96 --blocks 3 (CSV: one row per block)"
"$vorlan" --simulated read --count 96 --blocks 3
echo
echo "--- vorlan --simulated sensor"
"$vorlan" --simulated sensor
