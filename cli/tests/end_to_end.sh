#!/usr/bin/env bash
# Runs the built tool against the simulated card library and checks exit
# codes and output.
#   end_to_end.sh VORLAN_TOOL SIMULATED_LIBRARY PROJECT_VERSION NAMES_LIBRARY
# NAMES_LIBRARY lists the card names that VORLAN_TEST_NAMES picks.
# The simulated library runs on its virtual clock, so no run waits for real,
# except those below that check what the wall clock does.
set -uo pipefail

tool=$1
simulated_library=$2
version=$3
names_library=$4
unset VORLAN_SIMULATED_CARDS VORLAN_SIMULATED_FAULTS
export VORLAN_SIMULATED_CLOCK=virtual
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
run 0 --simulated list &&
    expect "$out" '^slot 0: Vorlan \(simulated\), Simulated card 1; serial SIM-0001, path simulated:1$' &&
    expect "$err" '^vorlan: using the simulated card library \(no hardware\)$'
run 0 list --simulated --quiet && { [ ! -s "$err" ] && ok || fail "--quiet left stderr"; }
VORLAN_SIMULATED_CARDS=3 run 0 -q --simulated list &&
    expect "$out" '^slot 2: Vorlan \(simulated\), Simulated card 3; serial SIM-0003, path simulated:3$' &&
    { [ "$(wc -l <"$out")" -eq 3 ] && ok || fail "3 cards, not $(wc -l <"$out") lines"; }
# A setting the simulated library cannot take is said at load, not ignored.
VORLAN_SIMULATED_CARDS=abc run 0 -q --simulated list &&
    expect "$err" '^libvorlan-simulated: VORLAN_SIMULATED_CARDS=abc is not a number of cards from 0 to 16; using 1$' &&
    { [ "$(wc -l <"$out")" -eq 1 ] && ok || fail "not the default of one card"; }
VORLAN_SIMULATED_CARDS=17 run 0 -q --simulated list &&
    expect "$err" '^libvorlan-simulated: VORLAN_SIMULATED_CARDS=17 is not a number of cards from 0 to 16; using 16$' &&
    { [ "$(wc -l <"$out")" -eq 16 ] && ok || fail "not 16 cards"; }
VORLAN_SIMULATED_CARDS=-1 run 0 -q --simulated list && expect "$err" 'VORLAN_SIMULATED_CARDS=-1 is not'
run 0 --library "$simulated_library" list && expect "$out" '^slot 0: ' &&
    expect "$err" 'using the simulated card library'

# No simulated card: the error says why, not to check the USB bus.
VORLAN_SIMULATED_CARDS=0 run 3 -q --simulated list &&
    expect "$err" '^vorlan: no card found: the simulated card library was loaded with VORLAN_SIMULATED_CARDS=0; ' &&
    { grep -q lsusb "$err" && fail "lsusb named for the simulated library" || ok; }
VORLAN_SIMULATED_CARDS=0 run 3 -q --simulated read &&
    { [ ! -s "$out" ] && ok || fail "a CSV header without a block"; } &&
    expect "$err" "^vorlan: slot 0: no card could be opened: the simulated card library was loaded with VORLAN_SIMULATED_CARDS=0"
run 3 -q --simulated raw read --slot 5 && expect "$err" '^vorlan: slot 5: no card could be opened'
run 3 -q --simulated read --slot 5 && expect "$err" "^vorlan: slot 5 holds no card: .*'vorlan list'"


# --- read: a header and one row per block, 96 values each and room for the
# 47 a last frame may write past the count
run 0 -q --simulated read --count 96 --blocks 2 && awk -F, '
    NR == 1 {
        if (NF != 160 || $1 != "block" || $2 != "slot" || $3 != "elapsed_s" ||
            $14 != "positions" || $15 != "value_0" || $157 != "value_142" || $158 != "card") bad = "header"
        next
    }
    {
        if (NF != 160) { bad = "row " NR " has " NF " fields"; exit }
        if ($1 != NR - 1 || $2 != 0 || $4 != 1 || $5 != 1 || $6 != 8 || $7 != 3 || $8 != 0 ||
            $9 != 34 || $11 != 1000 || $14 != 96) { bad = "row " NR " block fields: " $0; exit }
        for (j = 15; j <= 157; j++) {
            if (j < 15 + $14 && ($j == "" || $j < 0 || $j > 65535)) { bad = "value " $j; exit }
            if (j >= 15 + $14 && $j != "") { bad = "a value past the positions"; exit }
        }
    }
    END {
        if (bad == "" && NR != 3) bad = NR " lines, expected 3"
        if (bad != "") { print bad; exit 1 }
    }' "$out" >"$work/awk" && ok || fail "CSV: $(cat "$work/awk")"

# check_signal FILE: FILE is csv-long from the simulated card(s). Report k of
# a card is a kind-34 frame of samples 3k to 3k+2 of eight channels (value j
# of the frame belongs to channel j % 8): channels 0-3 are sines of 1, 2, 5
# and 10 Hz about 32768 (amplitude 30000, 3000 samples a second), channels
# 4-7 ramps of 16, 32, 64 and 128 a sample (mod 65536). Every report with
# k % 1000 == 999 is a marker: it sends no samples and leaves one position
# without a value. So each card's values, in order across every block, must
# be that signal with one empty position exactly at each marker, and no
# value may be missing, repeated or shifted.
check_signal() {
    awk -F, '
    function lround(x) { return x < 0 ? -int(-x + 0.5) : int(x + 0.5) }
    function expected(c, s) {
        if (c < 4) return lround(32768 + 30000 * sin(2 * 3.141592653589793 * hz[c] * s / 3000))
        return (s * step[c]) % 65536
    }
    function near(a, b) { return a - b <= 1 && b - a <= 1 }
    BEGIN { hz[0] = 1; hz[1] = 2; hz[2] = 5; hz[3] = 10
            step[4] = 16; step[5] = 32; step[6] = 64; step[7] = 128 }
    NR == 1 { if ($0 != "block,slot,position,elapsed_s,value,has_value,card,gap_s") { print "header"; exit 1 }
              next }
    {
        slot = $2; n = count[slot]++
        value[slot, n] = ($6 == 1) ? $5 : "-"
        if ($6 != 1 && $5 != "") { print "row " NR ": a value marked empty"; exit 1 }
        blocks[slot, $1] = 1
    }
    END {
        for (slot in count) {
            # The first frame: its sample number s mod 4096 from channel 4,
            # and s mod 3000 (the sines repeat every 3000 samples) from the
            # sines: s mod 1536000 is enough for every channel and marker.
            if (value[slot, 0] == "-") { print "slot " slot ": starts empty"; exit 1 }
            base = value[slot, 4] / 16
            for (m = 0; m < 375; m++) {
                s = base + 4096 * m
                if (near(value[slot, 0], expected(0, s)) && near(value[slot, 1], expected(1, s)) &&
                    near(value[slot, 2], expected(2, s)) && near(value[slot, 3], expected(3, s))) break
            }
            if (m == 375 || s % 3 != 0) { print "slot " slot ": no sample fits the first frame"; exit 1 }
            k = s / 3; j = 0; markers = 0
            for (i = 0; i < count[slot]; i++) {
                v = value[slot, i]
                if (v == "-") {
                    if (j != 0 || k % 1000 != 999) {
                        print "slot " slot ": position " i " is empty in frame " k ", value " j; exit 1
                    }
                    markers++; k++; continue
                }
                if (j == 0 && k % 1000 == 999) {
                    print "slot " slot ": no empty position for the marker at frame " k; exit 1
                }
                c = j % 8; sample = 3 * k + int(j / 8)
                if (c < 4 ? !near(v, expected(c, sample)) : v != expected(c, sample)) {
                    print "slot " slot ": value " i " is " v ", not channel " c " of sample " sample
                    exit 1
                }
                if (++j == 24) { j = 0; k++ }
            }
            if (j != 0) { print "slot " slot ": ends inside a frame"; exit 1 }
            if (markers < 2) { print "slot " slot ": only " markers " markers"; exit 1 }
            nblocks = 0
            for (key in blocks) { split(key, part, SUBSEP); if (part[1] == slot) nblocks++ }
            total += count[slot]; cards++
        }
        print cards " cards, " total " positions"
    }' "$1"
}

for count in 32 960 1024; do
    blocks=$((2700 * 24 / count))
    run 0 -q --simulated read --count "$count" --blocks "$blocks" --format csv-long &&
        check_signal "$out" >"$work/awk" && ok ||
        fail "the known signal, --count $count: $(cat "$work/awk")"
done
VORLAN_SIMULATED_CARDS=2 run 0 -q --simulated record --slot 1 --slot 0 --blocks 1400 \
    --format csv-long -o "$work/two.csv" &&
    check_signal "$work/two.csv" >"$work/awk" && grep -q '^2 cards' "$work/awk" && ok ||
    fail "the known signal of two cards: $(cat "$work/awk")"

# A block without a frame (three failed reads, or a silent card) has its
# frame fields empty, or null, never the block before's; its positions are
# the count's. (A block whose frame came before its failed reads keeps that
# frame's fields.)
VORLAN_SIMULATED_FAULTS="0:readfail@0.02+0.5" run 0 -q --simulated read --count 64 --blocks 12 &&
    expect "$out" '^1,0,[0-9.]+,1,1,8,3,0,34,[0-9]+,1000,0,0,' &&
    expect "$out" '^12,0,[0-9.]+,255,,,,,,,,,,64,1,'
VORLAN_SIMULATED_FAULTS="0:silent@0.02" run 0 -q --simulated read --count 64 --blocks 12 --format json-lines &&
    expect "$out" '^\{"block":12,"slot":0,"elapsed_s":[0-9.]+,"result":-1,"info_result":null,"info_1":null,"info_2":null,"info_3":null,"kind":null,"tail_word_0":null,"tail_word_1":null,"tail_byte_0":null,"tail_byte_1":null,.*"positions":64,'

run 0 --simulated read --count 100 -o "$work/run.csv" && expect "$err" 'reads 96 positions' &&
    { [ "$(wc -l <"$work/run.csv")" -eq 2 ] && [ ! -s "$out" ] && ok || fail "CSV not in file"; }
run 0 -q --simulated read --count 32 --duration 0.2 -o - &&
    { [ "$(wc -l <"$out")" -ge 2 ] && ok || fail "no block within the duration"; }
run 5 -q --simulated read -o "$work/missing/dir/x.csv" && expect "$err" '^vorlan: cannot write .*; '

# --- sensor, param, raw
run 0 -q --simulated sensor && expect "$out" '^18B20_C \(DS18B20\): 21\.[0-9]{2} °C \(raw 21[0-9]{2}\)$'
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

# --- card names: never in another card's slot, control characters escaped,
# converted in the user's locale
names() { VORLAN_TEST_NAMES=$1 LC_ALL=C.UTF-8 run 0 --library "$names_library" list; }
names plain && expect "$out" '^slot 1: Vorlan, Card 2$'
names umlaut && expect "$out" '^slot 0: Kühler, Meßkarte$'
names comma && expect "$out" '^slot 0: Maker, Inc\.,Card \(a name holds a comma\)$' &&
    expect "$out" '^slot 1: Vorlan, Card 2$'
names return && expect "$out" '^slot 0: \(name unknown\)$' && expect "$out" '^slot 1: \(name unknown\)$' &&
    expect "$err" '^vorlan: warning: the card list does not split into 2 entries .*Vorlan,Card\\r1\\rVorlan,Card 2\\r$'
names escape && expect "$out" '^slot 0: \\x1b\[2J, Card\\x07$' &&
    { grep -q $'\x1b' "$out" && fail "an escape byte reached the output" || ok; }
# C1 controls (0x9b starts an escape sequence on an 8-bit terminal) are
# escaped as the locale reads them: one byte in Latin-1, two in UTF-8. The
# Latin-1 locale is made here, so that no machine needs it installed.
c1_line='^slot 0: Vorlan\\u009b2J, K.hler\\u0085$'
names c1 && expect "$out" "$c1_line" && expect "$out" $'K\xc3\xbchler'
mkdir -p "$work/locale"
if localedef -i de_DE -f ISO-8859-1 "$work/locale/de_DE.ISO-8859-1" >/dev/null 2>&1 ||
    [ -d "$work/locale/de_DE.ISO-8859-1" ]; then
    # (bash itself cannot take that locale: its warning is of no interest)
    # Since the tool links HDF5 (and the libraries it brings), the leak
    # checker of a sanitizer build counts a copy of a LOCPATH locale's name
    # that glibc's setlocale makes as lost: glibc's allocation, not the
    # tool's.
    printf 'leak:__argz_add_sep\n' >"$work/glibc-locale.supp"
    LSAN_OPTIONS=suppressions=$work/glibc-locale.supp \
        LOCPATH=$work/locale VORLAN_TEST_NAMES=c1 LC_ALL=de_DE.ISO-8859-1 run 0 \
        --library "$names_library" list 2>/dev/null && LC_ALL=C expect "$out" "$c1_line" &&
        { LC_ALL=C grep -q $'\x9b\\|\x85' "$out" && fail "a C1 byte reached the output" || ok; } &&
        { LC_ALL=C grep -q $'K\xfchler' "$out" && ok || fail "the umlaut is not Latin-1"; }
else
    echo "SKIP: localedef cannot make de_DE.ISO-8859-1 (package locales): C1 controls in Latin-1"
fi

# --- output that cannot be written: every command ends with one line and 5
full() {
    "$tool" "$@" >/dev/full 2>"$err"
    local code=$?
    last="vorlan $* >/dev/full"
    : >"$out"
    if [ "$code" -ne 5 ]; then
        fail "exit code $code, expected 5"
    elif [ "$(grep -vc '^vorlan: using the simulated card library' "$err")" -ne 1 ]; then
        fail "not one line on stderr"
    else
        expect "$err" '^vorlan: cannot write stdout( \(No space left on device\))?; '
    fi
}
full --simulated list
full -q --simulated sensor
full -q --simulated raw read
full -q --simulated param 5 0102030405060708090a0b0c0d0e
full -q --simulated read --count 32
full -q --simulated record --count 32 --blocks 3
full --help
full --version
full help read
full read --help

# A full disk (here a file size limit): the file keeps whole rows only.
(ulimit -f 100; trap '' XFSZ; exec "$tool" -q --simulated read --count 960 --blocks 500 \
    -o "$work/limited.csv") >"$out" 2>"$err"
code=$?
last="vorlan read into a file that cannot grow"
if [ "$code" -ne 5 ]; then
    fail "exit code $code, expected 5"
else
    expect "$err" '^vorlan: cannot write .*limited.csv \(File too large\); ' &&
        awk -F, 'NR == 1 { n = NF } NF != n { bad = 1 } END { exit bad || NR < 2 }' \
            "$work/limited.csv" && [ "$(tail -c 1 "$work/limited.csv" | od -An -c | tr -d ' ')" = '\n' ] &&
        ok || fail "a row is cut off, or no row is there"
fi

# --- record until stopped: SIGTERM and Ctrl-C end it with whole rows and 130
set -m  # background jobs get Ctrl-C as a foreground one would
for signal in TERM INT; do
    "$tool" -q --simulated record --count 32 --overwrite -o "$work/stopped.csv" 2>"$err" &
    pid=$!
    sleep 0.3
    kill -"$signal" "$pid"
    wait "$pid"
    code=$?
    last="vorlan record, stopped by SIG$signal"
    if [ "$code" -ne 130 ]; then
        fail "exit code $code, expected 130"
    else
        awk -F, 'NR == 1 { n = NF } NF != n { bad = 1 } END { exit bad || NR < 2 }' \
            "$work/stopped.csv" && [ ! -s "$err" ] &&
            [ "$(tail -c 1 "$work/stopped.csv" | od -An -c | tr -d ' ')" = '\n' ] && ok ||
            fail "a row is cut off, or no row is there"
    fi
done
# A second signal does not wait for the block in progress (81920 positions
# take 3.4 s on the wall clock): the run ends at once, with whole rows only.
start=$(date +%s%N)
VORLAN_SIMULATED_CLOCK=real "$tool" -q --simulated record --count 81920 --overwrite -o "$work/stopped.csv" &
pid=$!
sleep 2.5
kill -TERM "$pid"
sleep 0.2
kill -TERM "$pid"
wait "$pid"
code=$?
took=$((($(date +%s%N) - start) / 1000000))
last="vorlan record, stopped by a second SIGTERM inside a block"
[ "$code" -eq 130 ] && [ "$took" -lt 4500 ] &&
    awk -F, 'NR == 1 { n = NF } NF != n { bad = 1 } END { exit bad }' "$work/stopped.csv" && ok ||
    fail "exit code $code after $took ms"
set +m

# --- the wall clock (these runs take real time, as they must): --duration
# counts from the first value, after the 2 s search pause, and progress
# shows on a terminal from the start, but never on the one with the data.
# The terminal is a pseudo-terminal of script(1); without one (a container
# with no /dev/pts) there is no terminal to draw on, and these checks say so.
if script -qec true /dev/null >/dev/null 2>&1; then
    # The paths reach script's shell through the environment: quoted into
    # its command line, a quote in a folder's name would end the word.
    tool=$tool out=$work/second.csv script -qec 'VORLAN_SIMULATED_CLOCK=real "$tool" --simulated \
        read --count 32 --duration 1 --format csv-long -o "$out"' "$work/terminal" >/dev/null
    last="vorlan read --duration 1 on the wall clock"
    values=$(awk -F, 'NR > 1 && $6 == 1' "$work/second.csv" | wc -l)
    [ "$values" -ge 20000 ] && ok || fail "$values values in a second, not about 24000"
    grep -q 'values/s, [0-9.]* s left' "$work/terminal" &&
        ok || fail "no progress on the terminal: $(tr '\r' '\n' <"$work/terminal" | head -5)"
    tool=$tool script -qec 'VORLAN_SIMULATED_CLOCK=real "$tool" --simulated read --count 32' \
        "$work/terminal" >/dev/null
    last="vorlan read to the terminal"
    grep -q 'values/s' "$work/terminal" && fail "progress among the data" || ok
else
    echo "SKIP: no pseudo-terminal here: --duration on the wall clock and progress on a terminal"
fi
"$tool" --simulated read --count 32 --blocks 2000 -o "$work/quiet.csv" 2>"$err"
last="vorlan read, stderr not a terminal"
[ "$(grep -vc '^vorlan: using the simulated card library' "$err")" -eq 0 ] && ok ||
    fail "progress written where no terminal is"

# one_error FILE: FILE holds one error line, beside the simulated library's note.
one_error() {
    local lines
    lines=$(grep -vc '^vorlan: using the simulated card library' "$1")
    if [ "$lines" -eq 1 ]; then ok; else fail "$lines lines besides the note in $(basename "$1")"; fi
}

# --- help, version and usage errors
run 0 --version && expect "$out" "^vorlan $version\$"
run 0 --help && expect "$out" '^    4  the card library could not be loaded$' &&
    expect "$out" '^  read  '
run 0 help read && cp "$out" "$work/help-read" && run 0 read --help &&
    { cmp -s "$out" "$work/help-read" && ok || fail "help read differs from read --help"; }

# usage_error PATTERN USAGE ARGS...: the error, then the command's usage
# line, and no note of the simulated library before them.
usage_error() {
    local pattern=$1 usage=$2
    shift 2
    run 2 "$@" && expect "$err" "^vorlan: $pattern" &&
        { [ "$(sed -n 2p "$err")" = "usage: $usage" ] && [ "$(wc -l <"$err")" -eq 2 ] && ok ||
            fail "not the error and the usage line 'usage: $usage'"; }
}
tool_usage='vorlan [--simulated | --library NAME] [--quiet] COMMAND [OPTIONS] [ARGUMENTS]'
read_usage='vorlan read [--slot N]... [--count N] [--blocks N | --duration SECONDS] [--format FORMAT] [--output FILE]'
raw_usage='vorlan raw read [--slot N] | vorlan raw write [--slot N] DATA'
usage_error 'no command given' "$tool_usage"
usage_error "unknown command 'frob'" "$tool_usage" frob
usage_error "unknown option '--bogus'" "$read_usage" --simulated read --bogus
usage_error "--slot takes a number from 0 to 15, not '16'" "$read_usage" --simulated read --slot 16
usage_error 'give --blocks or --duration' "$read_usage" --simulated read --blocks 2 --duration 1
usage_error 'CODE must be a number from 0 to 255' 'vorlan param [--slot N] CODE DATA' \
    --simulated param 256 00
usage_error 'DATA must be 14 bytes, but 13 were given' 'vorlan param [--slot N] CODE DATA' \
    --simulated param 1 00000000000000000000000000
usage_error 'DATA is not hex bytes' "$raw_usage" --simulated raw write 0g
usage_error "raw needs 'read'" "$raw_usage" --simulated raw
usage_error 'give --simulated or --library' 'vorlan list' \
    --simulated --library "$simulated_library" list
usage_error "--count takes 1 to 81920 positions, not 2097152: .* \\(2097152 would read 4\\)" \
    "$read_usage" --simulated read --count 2097152
usage_error "--format takes csv-wide, csv-long, json-lines or hdf5" "$read_usage" \
    --simulated read --format csv
usage_error "slot 1 is given twice" \
    'vorlan record [--slot N]... [--count N] [--blocks N | --duration SECONDS] [--format FORMAT] [--output FILE] [--overwrite] [--channels N] [--layout FILE] [--rotate-every DURATION] [--rotate-size SIZE] [--rotate-name NAMING]' \
    --simulated record --slot 1 --slot 1
usage_error "help takes one command at most" 'vorlan help [COMMAND]' help read list
record_usage='vorlan record [--slot N]... [--count N] [--blocks N | --duration SECONDS] [--format FORMAT] [--output FILE] [--overwrite] [--channels N] [--layout FILE] [--rotate-every DURATION] [--rotate-size SIZE] [--rotate-name NAMING]'
# A count that is no number, or 0, is refused with the range the library
# reads, as a count above it is.
for count in 0 -1 abc 1e3 99999999999999999999999; do
    usage_error "--count takes a number from 1 to 81920, not '$count'" "$read_usage" \
        --simulated read --count "$count"
done
# An empty file or library name names no file: said before anything opens.
usage_error "option '-o' needs a value \(FILE\), not an empty one" "$read_usage" \
    --simulated read -o ''
usage_error "option '--output' needs a value \(FILE\), not an empty one" "$record_usage" \
    --simulated record --output=
usage_error "option '--library' needs a value \(NAME\), not an empty one" "$tool_usage" \
    --library '' list
# Seconds beyond the clock's count would wrap into a run that ends at once.
usage_error "--duration takes a number of seconds above 0 and at most 9223372036 \(292 years" \
    "$record_usage" --simulated record --duration 1.9e13
usage_error "--duration takes a number of seconds above 0 and at most" "$read_usage" \
    --simulated read --duration inf

# A slot beyond the simulated cards says how to have more of them.
run 3 -q --simulated record -s 0 -s 1 --blocks 1 -o "$work/slots.csv" &&
    expect "$err" "^vorlan: slot 1 holds no card: the simulated card library .*set VORLAN_SIMULATED_CARDS to 2 or more"
# The help names what the tool and its libraries read from the environment.
run 0 --help && for variable in VORLAN_SIMULATED_CARDS VORLAN_SIMULATED_CLOCK \
    VORLAN_SIMULATED_FAULTS VORLAN_DEBUG; do expect "$out" "^  $variable\$"; done

# help is a command like the others
run 0 help help && expect "$out" '^usage: vorlan help \[COMMAND\]$'
run 0 help --help && expect "$out" '^usage: vorlan help \[COMMAND\]$'
run 0 --help && expect "$out" '^  record  [a-z]' && expect "$out" '^  help    [a-z]'

# --- libraries that cannot serve
run 4 --library "$work/none.so" list && expect "$err" '^vorlan: cannot load the card library .*; '
run 4 --library libm.so.6 list && expect "$err" '^vorlan: libm.so.6 has no function FindDevice; '

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
