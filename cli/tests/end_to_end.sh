#!/usr/bin/env bash
# Runs the built tool against the simulated card library and checks exit
# codes and output.
#   end_to_end.sh VORLAN_TOOL SIMULATED_LIBRARY PROJECT_VERSION
# The simulated library runs on a virtual clock, so no run waits for real.
set -uo pipefail

tool=$1
simulated_library=$2
version=$3
unset VORLAN_SIMULATED_REALTIME VORLAN_SIMULATED_CARDS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
out=$work/stdout
err=$work/stderr

# run EXPECTED_EXIT ARGS...: runs the tool, keeps its output in $out and $err.
run() {
    local expected=$1
    shift
    "$tool" "$@" >"$out" 2>"$err"
    local code=$?
    last="vorlan $*"
    if [ "$code" -ne "$expected" ]; then
        fail "exit code $code, expected $expected"
        return 1
    fi
    return 0
}

fail() {
    failed=$((failed + 1))
    echo "FAIL: $last: $1"
    echo "--- stdout"; head -c 2000 "$out"; echo "--- stderr"; head -c 2000 "$err"
}

ok() { passed=$((passed + 1)); }

# expect FILE REGEX: one line of FILE matches the extended regex.
expect() {
    if grep -Eq -- "$2" "$1"; then ok; else fail "no line matches /$2/ in $(basename "$1")"; fi
}

# --- list, the simulated library and the global options
run 0 --simulated list && expect "$out" '^slot 0: Vorlan \(simulated\), Simulated card 1$' &&
    expect "$err" '^vorlan: using the simulated card library \(no hardware\)$'
run 0 list --simulated --quiet && { [ ! -s "$err" ] && ok || fail "--quiet left stderr"; }
VORLAN_SIMULATED_CARDS=3 run 0 -q --simulated list &&
    expect "$out" '^slot 2: Vorlan \(simulated\), Simulated card 3$' &&
    { [ "$(wc -l <"$out")" -eq 3 ] && ok || fail "3 cards, not $(wc -l <"$out") lines"; }
run 0 --library "$simulated_library" list && expect "$out" '^slot 0: ' &&
    expect "$err" 'using the simulated card library'

VORLAN_SIMULATED_CARDS=0 run 3 -q --simulated list && expect "$err" '^vorlan: no card found; '
VORLAN_SIMULATED_CARDS=0 run 3 -q --simulated read &&
    { [ ! -s "$out" ] && ok || fail "a CSV header without a block"; } &&
    expect "$err" "^vorlan: slot 0: no card could be opened .*; try 'vorlan list'$"
run 3 -q --simulated raw read --slot 5 && expect "$err" '^vorlan: slot 5: no card could be opened'

# --- read: a header and one row per block, 96 plausible values each
run 0 -q --simulated read --count 96 --blocks 2 && awk -F, '
    function wrap(x) { return (x % 65536 + 65536) % 65536 }
    NR == 1 {
        if (NF != 107 || $1 != "block" || $12 != "value_0" || $107 != "value_95") bad = "header"
        next
    }
    {
        if (NF != 107) { bad = "row " NR " has " NF " fields"; exit }
        if ($1 != NR - 1 || $2 != 1 || $3 != 1 || $4 != 8 || $5 != 3 || $6 != 0 || $7 != 34 ||
            $9 != 1000) { bad = "row " NR " block fields: " $1 "," $2 "," $3 "," $4 "," $7; exit }
        # Value j belongs to channel j % 8 of sample j / 8: channels 0-3
        # are sines about 32768 with amplitude 30000, channels 4-7 ramps
        # that climb 16, 32, 64 and 128 a sample (mod 65536), so a sample
        # has ramp5 = 2 ramp4, ramp6 = 4 ramp4, ramp7 = 8 ramp4, and the
        # next sample has ramp4 + 16. That pins every value to its column.
        # A marker report shifts one frame (3 samples) by a position.
        odd = 0
        for (j = 0; j < 96; j++) {
            v = $(12 + j)
            if (v < 0 || v > 65535) { bad = "value " v " out of 16 bits"; exit }
        }
        for (k = 0; k < 12; k++) {
            at = 12 + 8 * k
            r4 = $(at + 4)
            sample_ok = wrap($(at + 5) - 2 * r4) == 0 && wrap($(at + 6) - 4 * r4) == 0 &&
                        wrap($(at + 7) - 8 * r4) == 0 && (k == 11 || wrap($(at + 12) - r4 - 16) == 0)
            for (c = 0; c < 4; c++) {
                if ($(at + c) < 2768 || $(at + c) > 62768) sample_ok = 0
            }
            if (!sample_ok) odd++
        }
        if (odd > 4) { bad = "row " NR ": " odd " of 12 samples are not sines and ramps"; exit }
    }
    END {
        if (bad == "" && NR != 3) bad = NR " lines, expected 3"
        if (bad != "") { print bad; exit 1 }
    }' "$out" >"$work/awk" && ok || fail "CSV: $(cat "$work/awk")"

run 0 --simulated read --count 100 -o "$work/run.csv" && expect "$err" 'reads 96 positions' &&
    { [ "$(wc -l <"$work/run.csv")" -eq 2 ] && [ ! -s "$out" ] && ok || fail "CSV not in file"; }
run 0 -q --simulated read --count 32 --duration 0.2 -o - &&
    { [ "$(wc -l <"$out")" -ge 2 ] && ok || fail "no block within the duration"; }
run 5 -q --simulated read -o "$work/missing/dir/x.csv" && expect "$err" '^vorlan: cannot write .*; '

# --- sensor, param, raw
run 0 -q --simulated sensor && expect "$out" '^DS18B20: 21\.[0-9]{2} °C \(raw 21[0-9]{2}\)$'
run 0 -q --simulated sensor --raw && expect "$out" '^21[0-9]{2}$'

run 0 -q --simulated param 0x05 0102030405060708090a0b0c0d0e &&
    expect "$out" '^sent parameter code 0x05 to slot 0$'
run 0 -q --simulated param 7 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e &&
    expect "$out" '^sent parameter code 0x07 to slot 0$'
run 0 -q --simulated param 0 00:00:00:00:00:00:00:00:00:00:00:00:00:00 &&
    expect "$err" '^vorlan: warning: slot 0: .*0x00'

run 0 -q --simulated raw read && expect "$out" '^0000  fb 6d 22 01( [0-9a-f]{2}){12}$' &&
    expect "$out" '^0030 ( [0-9a-f]{2}){16}$' && expect "$out" '^result 1 \(byte 3'
run 0 --simulated raw write 00112233445566778899aabbccddeeff &&
    expect "$out" '^sent 16 bytes to slot 0$' && expect "$err" 'pauses 2 s'

# one_error FILE: FILE holds one error line, beside the simulated library's note.
one_error() {
    local lines
    lines=$(grep -vc '^vorlan: using the simulated card library' "$1")
    if [ "$lines" -eq 1 ]; then ok; else fail "$lines lines besides the note in $(basename "$1")"; fi
}

# --- help, version and usage errors
run 0 --version && expect "$out" "^vorlan $version\$"
run 0 --help && expect "$out" '^  4  the card library could not be loaded$' &&
    expect "$out" '^  read  '
run 0 help read && cp "$out" "$work/help-read" && run 0 read --help &&
    { cmp -s "$out" "$work/help-read" && ok || fail "help read differs from read --help"; }

usage_error() {
    local pattern=$1
    shift
    run 2 "$@" && expect "$err" "^vorlan: $pattern" && one_error "$err"
}
usage_error 'no command given'
usage_error "unknown command 'frob'" frob
usage_error "unknown option '--bogus'" --simulated read --bogus
usage_error "--slot takes a number from 0 to 15, not '16'" --simulated read --slot 16
usage_error 'give --blocks or --duration' --simulated read --blocks 2 --duration 1
usage_error 'CODE must be a number from 0 to 255' --simulated param 256 00
usage_error 'DATA must be 14 bytes, but 13 were given' --simulated param 1 00000000000000000000000000
usage_error 'DATA is not hex bytes' --simulated raw write 0g
usage_error "raw needs 'read'" --simulated raw
usage_error 'give --simulated or --library' --simulated --library "$simulated_library" list

# --- libraries that cannot serve
run 4 --library "$work/none.so" list && expect "$err" '^vorlan: cannot load the card library .*; '
run 4 --library libm.so.6 list && expect "$err" '^vorlan: libm.so.6 has no function FindDevice; '

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
