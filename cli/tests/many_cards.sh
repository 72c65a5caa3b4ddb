#!/usr/bin/env bash
# Sixteen simulated cards recorded at once while three of them fail: card 3
# falls silent for 3 s, card 7 is unplugged for 3 s and comes back with a
# new path (and its serial number), card 11 sends a report with a bad CRC in
# every 10. Every frame of every other card must be in the output once and
# in order, card 7 must go on under its own name after a gap row, and every
# row must be whole.
#
# This run takes real time (about 10 s), as it must: the faults follow each
# card's own clock, in each reader process, and a replug is only seen by a
# search that runs while the card is back.
#
# usage: many_cards.sh TOOL
# For a longer run, as a measurement: VORLAN_MANY_CARDS_SECONDS (default 8)
# and VORLAN_MANY_CARDS_FAULTS (the same three cards, other times); the CPU
# time of the tool and its readers is printed.
# VORLAN_MANY_CARDS_START_MS: how much longer than natively the readers may
# take to start (default 0: 5 blocks, 200 ms, are allowed for it). Under
# qemu's user emulation each reader process has its code translated before
# its first call: the last first block came 0.1-0.2 s after the first one,
# so a card had up to 5 blocks fewer than natively; its frames still come
# whole and in order.
set -uo pipefail
tool=$1
seconds=${VORLAN_MANY_CARDS_SECONDS:-8}
start_ms=${VORLAN_MANY_CARDS_START_MS:-0}
faults=${VORLAN_MANY_CARDS_FAULTS:-3:silent@2+3;7:unplug@3+3;11:badcrc=10}
unplugged=$(sed -n 's/.*7:unplug@[0-9.]*+\([0-9.]*\).*/\1/p' <<<"$faults")
work=$(mktemp -d)
# VORLAN_MANY_CARDS_KEEP=1 keeps the recording and says where.
if [ "${VORLAN_MANY_CARDS_KEEP:-0}" = 1 ]; then
    echo "the recording: $work/run.csv"
else
    trap 'rm -rf "$work"' EXIT
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

slots=()
for slot in $(seq 0 15); do slots+=(--slot "$slot"); done
TIMEFORMAT="the tool and its readers: %U s user, %S s system, %R s wall"
time VORLAN_SIMULATED_CARDS=16 VORLAN_SIMULATED_FAULTS="$faults" \
    "$tool" -q --simulated record "${slots[@]}" --duration "$seconds" -o "$work/run.csv" 2>"$work/err"
code=$?
[ "$code" -eq 0 ] || fail "exit code $code: $(head -3 "$work/err")"
[ ! -s "$work/err" ] || fail "stderr: $(head -3 "$work/err")"

# Report k of a simulated card is a kind-34 frame of 24 values; value 4 of
# it is channel 4 of sample 3k, a ramp of 16 a sample, so it grows by 48
# from one frame to the next (mod 65536). Every 1000th report is a marker:
# one empty position, and the frame after it grows by 96. A frame that is
# missing, repeated or out of order breaks the chain.
awk -F, -v seconds="$seconds" -v unplugged="$unplugged" -v start_ms="$start_ms" '
NR == 1 {
    fields = NF
    if ($1 != "block" || $(NF - 2) != "card" || $(NF - 1) != "gap_s" || $NF != "mark_0") {
        print "header: " substr($0, 1, 60) "..." substr($0, length($0) - 40); exit 1
    }
    next
}
NF != fields { print "row " NR " has " NF " fields, not " fields; exit 1 }
{
    card = $(NF - 2)
    if ($1 == 0) { gaps[card]++; gap[card] = $(NF - 1); gapslot[card] = $2; next }
    blocks[card]++
    if (card in gaps) { after[card]++; lastslot[card] = $2 }
    for (i = 15; i < 15 + $14; i++) {
        if ($i == "") { empty[card]++; if (at[card] == 0) skipped[card]++; continue }
        frame[card, at[card]++] = $i
        if (at[card] < 24) continue
        ramp = frame[card, 4]
        if (card in last) {
            step = (ramp - last[card] + 65536) % 65536
            if (step != 48 * (1 + skipped[card])) {
                if (broken[card]++ < 3) where[card] = where[card] " " $3 "s"
            }
        }
        last[card] = ramp; at[card] = 0; skipped[card] = 0; frames[card]++
    }
}
END {
    for (n = 1; n <= 16; n++) {
        card = sprintf("SIM-%04d", n)
        if (!(card in blocks)) { print card ": no rows"; bad = 1; continue }
        if (n == 4 || n == 8 || n == 12) continue
        if (broken[card]) {
            print card ": " broken[card] " breaks in its frames, in the blocks back at" where[card]
            bad = 1
        }
        if (gaps[card]) { print card ": a gap row"; bad = 1 }
        # A block is 40 reports, 40.04 ms with the marker in every 1000.
        if (blocks[card] < (seconds * 1000 - start_ms) / 40.04 - 5) { print card ": only " blocks[card] " blocks"; bad = 1 }
    }
    if (gaps["SIM-0008"] != 1 || gap["SIM-0008"] < unplugged - 1 || gap["SIM-0008"] > unplugged + 2) {
        print "SIM-0008: " gaps["SIM-0008"] " gap rows, the last " gap["SIM-0008"] " s"; bad = 1
    }
    if (after["SIM-0008"] < 25) { print "SIM-0008: " after["SIM-0008"] " blocks after its gap"; bad = 1 }
    if (gapslot["SIM-0008"] != 7 || lastslot["SIM-0008"] != 15) {
        print "SIM-0008: gap in slot " gapslot["SIM-0008"] ", back in slot " lastslot["SIM-0008"]; bad = 1
    }
    if (empty["SIM-0004"] < 2) { print "SIM-0004: silent with no empty position"; bad = 1 }
    if (empty["SIM-0012"] < 100) { print "SIM-0012: " empty["SIM-0012"] " rejected reports"; bad = 1 }
    exit bad
}' "$work/run.csv" >"$work/awk" || fail "$(cat "$work/awk")"

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "16 cards, 3 of them failing: every frame of the others once and in order"
