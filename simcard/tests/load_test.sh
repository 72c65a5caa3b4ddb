#!/usr/bin/env bash
# What the simulated card library does when it is loaded, seen by a host
# program: settings it cannot take are named on stderr, escaped, and the
# defaults used; with "clock" also that it keeps the wall clock.
#   load_test.sh LOAD_PROBE settings|clock
set -uo pipefail
probe=$1
failed=0
err=$(mktemp)
trap 'rm -f "$err"' EXIT
unset VORLAN_SIMULATED_CARDS VORLAN_SIMULATED_CLOCK VORLAN_SIMULATED_FAULTS

fail() {
    failed=1
    echo "FAIL: $*"
    echo "--- stderr"; cat "$err"
}

# settings EXPECTED_CARDS EXPECTED_STDERR VAR=VALUE...: the probe, run with
# the settings given, finds that many cards and says exactly that on stderr.
settings() {
    local cards=$1 said=$2
    shift 2
    local found
    found=$(env VORLAN_SIMULATED_CLOCK=virtual "$@" "$probe" cards 2>"$err")
    [ "$found" = "$cards" ] || fail "$*: $found cards, not $cards"
    [ "$(cat "$err")" = "$said" ] || fail "$*: stderr is not: $said"
}

if [ "$2" = settings ]; then
    settings 1 "" VORLAN_SIMULATED_CARDS=
    settings 3 "" VORLAN_SIMULATED_CARDS=3
    settings 16 "libvorlan-simulated: VORLAN_SIMULATED_CARDS=99999999999999999999 is not a number of cards from 0 to 16; using 16" \
        VORLAN_SIMULATED_CARDS=99999999999999999999
    settings 1 'libvorlan-simulated: VORLAN_SIMULATED_CARDS=\x1B]0;x\x07\x9B2J is not a number of cards from 0 to 16; using 1' \
        VORLAN_SIMULATED_CARDS=$'\e]0;x\a\x9b2J'
    settings 1 'libvorlan-simulated: VORLAN_SIMULATED_CLOCK=\x1B[31mfast is not "real" or "virtual"; using the real clock' \
        VORLAN_SIMULATED_CLOCK=$'\e[31mfast'
    settings 2 'libvorlan-simulated: VORLAN_SIMULATED_FAULTS: ignoring "1:loud@1": no fault "loud@" (silent, unplug, readfail or writefail)
libvorlan-simulated: VORLAN_SIMULATED_FAULTS: ignoring "2:silent@1": card 2 is not plugged in (2 cards)' \
        VORLAN_SIMULATED_CARDS=2 "VORLAN_SIMULATED_FAULTS=0:silent@1;1:loud@1;2:silent@1"
    # Card 0 is gone from the start: the search finds the other one.
    settings 1 "" VORLAN_SIMULATED_CARDS=2 VORLAN_SIMULATED_FAULTS=0:unplug@0
else
    # The default clock is the wall clock. These runs take real time, as
    # they must: the first call waits out the 2000 ms search pause, and
    # blocks are read for a second after it. Report k is due k ms after
    # load, so the last frame's number is the time since load, however the
    # sleeps between reports overslept (the program starts about when the
    # library is loaded).
    # VORLAN_TEST_STARTUP_MS: how much longer than natively the probe may
    # take from the library's load to its own first clock reading, which
    # moves the frame numbers ahead of the probe's time by as much (under
    # qemu's user emulation, about 5 ms of translating the startup code).
    read -r first frame now < <("$probe" clock 1000 2>"$err")
    [ -s "$err" ] && fail "stderr is not empty"
    [ "${first:-0}" -ge 2000 ] && [ "$first" -lt 2500 ] || fail "the first call took ${first:-?} ms"
    lag=$((now - frame))
    [ "${frame:-0}" -ge 3000 ] && [ "$lag" -ge $((-2 - ${VORLAN_TEST_STARTUP_MS:-0})) ] &&
        [ "$lag" -le 20 ] ||
        fail "frame ${frame:-?} at ${now:-?} ms"
fi
exit "$failed"
