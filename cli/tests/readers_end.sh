#!/usr/bin/env bash
# How a run with several cards ends: a first Ctrl-C says that the run stops
# after the block in progress and then leaves whole rows of every card; a
# tool killed outright leaves no reader behind; read takes every --slot.
#
# The blocks here take real time (81920 positions are 3.4 s of a simulated
# card's reports), as they must: the stop has to come inside a block.
#
# usage: readers_end.sh TOOL
set -uo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# readers_of PID: the reader processes the tool PID started.
readers_of() { pgrep -P "$1" || true; }
# running PID: the process runs (a zombie that no one reaped yet has ended).
running() { [ -r "/proc/$1/stat" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]; }

# --- read reads every slot given
VORLAN_SIMULATED_CARDS=4 "$tool" -q --simulated read -s 0 -s 2 --count 32 --format csv-long \
    >"$work/read.csv" 2>"$work/err" || fail "read -s 0 -s 2: exit code $?: $(head -2 "$work/err")"
cards=$(awk -F, 'NR > 1 { print $7 }' "$work/read.csv" | sort -u | tr '\n' ' ')
[ "$cards" = "SIM-0001 SIM-0003 " ] || fail "read -s 0 -s 2 read the cards: $cards"

# --- a first Ctrl-C inside a long block
set -m  # the tool gets Ctrl-C as a foreground job would
VORLAN_SIMULATED_CARDS=2 "$tool" --simulated record -s 0 -s 1 --count 81920 \
    -o "$work/stopped.csv" 2>"$work/err" &
pid=$!
sleep 1.5
kill -INT "$pid"
sleep 0.3
grep -q 'stopping after the block in progress of each card' "$work/err" ||
    fail "no word of the stop on stderr at once: $(cat "$work/err")"
wait "$pid"
code=$?
[ "$code" -eq 130 ] || fail "exit code $code after Ctrl-C, not 130"
awk -F, 'NR == 1 { n = NF } NF != n { bad = 1 } END { exit bad || NR < 3 }' "$work/stopped.csv" &&
    [ "$(tail -c 1 "$work/stopped.csv" | od -An -c | tr -d ' ')" = '\n' ] ||
    fail "a row is cut, or a card's block in progress is missing"
blocks=$(awk -F, 'NR > 1 { print $(NF - 2) }' "$work/stopped.csv" | sort -u | wc -l)
[ "$blocks" -eq 2 ] || fail "the blocks in progress of $blocks cards, not 2"

# --- a tool killed outright takes its readers with it
VORLAN_SIMULATED_CARDS=3 "$tool" -q --simulated record -s 0 -s 1 -s 2 -o "$work/killed.csv" &
pid=$!
for _ in $(seq 50); do
    [ "$(readers_of "$pid" | wc -l)" -eq 3 ] && break
    sleep 0.1
done
readers=$(readers_of "$pid")
[ "$(wc -w <<<"$readers")" -eq 3 ] || fail "$(wc -w <<<"$readers") readers, not 3"
kill -KILL "$pid"
wait "$pid" 2>/dev/null
for _ in $(seq 50); do
    alive=0
    for reader in $readers; do
        running "$reader" && alive=$((alive + 1))
    done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
done
[ "$alive" -eq 0 ] || fail "$alive readers outlived the tool"
set +m

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "the runs ended as they should, and no reader outlived the tool"
