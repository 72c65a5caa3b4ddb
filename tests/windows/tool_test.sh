#!/usr/bin/env bash
# vorlan.exe under wine on vorlan-simulated.dll: every command, the exit
# codes, the help and the rows the same as the Linux tool's (the help apart
# from the words that name each system's things), Ctrl-C, a blocked, full
# or closed output, a file that a run without a block leaves as it was;
# Windows' words in the help and hints, a file another program holds open,
# Windows' device names refused as output names, and names with accented
# and CJK characters in every place a path is taken (the tool's own folder
# too).
#
# usage: tool_test.sh WINE RUN-DIR LINUX-TOOL
#   RUN-DIR     vorlan.exe, vorlan.dll, vorlan-simulated.dll,
#               console_ctrl.exe, hold_open.exe and names.dll
#   LINUX-TOOL  the Linux build's vorlan, for the comparisons; "none"
#               leaves them out (and says so)
set -u
wine=$1
run_dir=$2
linux_tool=$3
# The simulated card on its virtual clock: its values and times depend on
# nothing but the calls, so two tools give the same rows.
export VORLAN_SIMULATED_CLOCK=virtual VORLAN_SIMULATED_REALTIME=0
failed=0
ok() { echo "ok   $*"; }
fail() {
    echo "FAIL $*"
    failed=$((failed + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$run_dir" || exit 1

# tool ARGUMENT...: vorlan.exe, stdout and stderr in $work/out and
# $work/err, the exit code in $status.
tool() {
    "$wine" vorlan.exe "$@" </dev/null >"$work/out" 2>"$work/err"
    status=$?
}
expect() {
    local wanted=$1 what=$2
    if [ "$status" -eq "$wanted" ]; then
        ok "$what: exit $status"
    else
        fail "$what: exit $status, not $wanted: $(head -c 300 "$work/err")"
    fi
}
# same WHAT LINUX-ARGUMENT... : the Linux tool's stdout for these
# arguments is the same as $work/out.
same() {
    local what=$1
    shift
    if [ "$linux_tool" = none ]; then
        return
    fi
    "$linux_tool" "$@" </dev/null >"$work/linux" 2>/dev/null
    if cmp -s "$work/linux" "$work/out"; then
        ok "$what: the same output as the Linux tool"
    else
        fail "$what differs from the Linux tool (< Linux, > Windows):"
        diff "$work/linux" "$work/out" | head -n 10
    fi
}

# The help without what names each system's things (the --library
# paragraph, the meanings of exit codes 5 and 130: platform/system_words.hpp;
# what stops a run, in read's and record's; list's last paragraph and
# example; the stations' two commands, which the exe has only to say that
# they are Linux's, checked below).
system_neutral() {
    sed -e '/^--library NAME:/,/^$/d' -e 's/^\(    5  \).*/\1/' -e 's/^\(  130  \).*/\1/' \
        -e '/^  station /d' -e '/^  collect /d' \
        -e '/^Ctrl-C, /d' -e '/^When no card is found/,$d' "$1"
}
# same_help WHAT LINUX-ARGUMENT...: as same, for a help.
same_help() {
    local what=$1
    shift
    if [ "$linux_tool" = none ]; then
        return
    fi
    "$linux_tool" "$@" </dev/null >"$work/linux" 2>/dev/null
    system_neutral "$work/linux" >"$work/linux-neutral"
    system_neutral "$work/out" >"$work/windows-neutral"
    if cmp -s "$work/linux-neutral" "$work/windows-neutral"; then
        ok "$what: the Linux tool's help apart from the system's words"
    else
        fail "$what differs from the Linux tool (< Linux, > Windows):"
        diff "$work/linux-neutral" "$work/windows-neutral" | head -n 10
    fi
}

echo "--- the commands"
tool --version
expect 0 "--version"
grep -q -x "vorlan [0-9.]*" "$work/out" || fail "--version says $(cat "$work/out")"
same "--version" --version
tool --help
expect 0 "--help"
same_help "--help" --help
for word in "Windows' DLL search order" '.\mine.dll' "another program holds open" "Ctrl-Break"; do
    grep -q -F "$word" "$work/out" || fail "--help does not say $word"
done
for word in LD_LIBRARY_PATH libmine.so /dev/full SIGTERM SIGHUP; do
    grep -q -F "$word" "$work/out" && fail "--help speaks of Linux's $word"
done
# The stations are Linux's: the exe says so, in its help and when asked.
for command in station collect; do
    grep -q "^  $command .*(not in this build)" "$work/out" ||
        fail "--help does not say that $command is not in this build"
done
for command in station collect; do
    tool "$command"
    expect 2 "$command"
    grep -q -F "built without stations over MQTT" "$work/err" ||
        fail "$command does not say that it is not in this build: $(head -c 300 "$work/err")"
done
for command in list read record sensor param raw help view; do
    tool help "$command"
    expect 0 "help $command"
    same_help "help $command" help "$command"
    for word in hidraw SIGTERM SIGHUP /dev/; do
        grep -q -F "$word" "$work/out" && fail "help $command speaks of Linux's $word"
    done
done
tool help record
grep -q -x "Ctrl-C, Ctrl-Break or closing the console" "$work/out" || fail "help record does not name Ctrl-Break"
tool help list
grep -q -F 'path \\?\HID#VID_0482&PID_5749#' "$work/out" || fail "help list shows no Windows path"
tool -q --simulated list
expect 0 "list"
grep -q "^slot 0: Vorlan (simulated), Simulated card 1; serial SIM-0001, path simulated:1$" "$work/out" || fail "list says $(cat "$work/out")"
grep -q $'\r' "$work/out" && fail "list writes CR LF, not LF as on every other system"
# Under wine the Linux folders are visible; their hidraw permissions are
# no matter of the Windows library.
tool --simulated list
grep -q "udev" "$work/err" && fail "list gives a hint about Linux's udev: $(cat "$work/err")"
same "list" -q --simulated list
# Names the library converts in the C runtime's code page reach stdout as
# UTF-8, as on Linux.
VORLAN_TEST_NAMES=umlaut tool -q --library ./names.dll list
expect 0 "list with names outside ASCII"
if [ "$(cat "$work/out")" = "slot 0: Kühler, Meßkarte" ]; then
    ok "the card names come out in UTF-8"
else
    fail "the card names come out as $(od -An -c "$work/out" | head -2)"
fi
tool -q --simulated sensor
expect 0 "sensor"
# The degree sign goes to a file or pipe as UTF-8 bytes.
grep -q "°C" "$work/out" || fail "sensor says $(od -c "$work/out" | head -3)"
same "sensor" -q --simulated sensor
tool -q --simulated param 0x05 000102030405060708090a0b0c0d
expect 0 "param"
same "param" -q --simulated param 0x05 000102030405060708090a0b0c0d
tool -q --simulated raw read
expect 0 "raw read"
tool -q --simulated raw write 000102030405060708090a0b0c0d0e0f
expect 0 "raw write"
same "raw write" -q --simulated raw write 000102030405060708090a0b0c0d0e0f
for format in csv-wide json-lines; do
    tool -q --simulated read --count 96 --format "$format"
    expect 0 "read --format $format"
    [ -s "$work/out" ] || fail "read --format $format wrote nothing"
done
tool -q --simulated record --blocks 3 --count 64 -o rec.csv
expect 0 "record --blocks 3"
[ "$(wc -l <rec.csv)" -eq 4 ] || fail "record --blocks 3 wrote $(wc -l <rec.csv) lines, not 4"
rm -f rec.csv

echo "--- csv-long rows: the same as the Linux tool's apart from elapsed_s"
tool -q --simulated read --count 960 --format csv-long
expect 0 "read --count 960 --format csv-long"
if [ "$linux_tool" = none ]; then
    echo "skip no Linux tool to compare with"
else
    "$linux_tool" -q --simulated read --count 960 --format csv-long >"$work/linux" 2>/dev/null
    cut -d, -f1-3,5- "$work/linux" >"$work/linux-rows"
    cut -d, -f1-3,5- "$work/out" >"$work/windows-rows"
    rows=$(($(wc -l <"$work/windows-rows") - 1))
    if [ "$rows" -gt 0 ] && cmp -s "$work/linux-rows" "$work/windows-rows"; then
        ok "the $rows rows are the same"
    else
        fail "the rows differ (< Linux, > Windows):"
        diff "$work/linux-rows" "$work/windows-rows" | head -n 10
    fi
fi

echo "--- Windows' words"
# No card: where Windows shows one, not lsusb.
tool --library ./names.dll list
expect 3 "list without a card"
if grep -q -F "pnputil /enum-devices /connected" "$work/err" && grep -q "Device Manager" "$work/err" &&
    ! grep -q "lsusb" "$work/err"; then
    ok "no card: the hint names Device Manager and pnputil"
else
    fail "no card: $(cat "$work/err")"
fi
# The simulated library named by its file is taken for the simulated one.
tool --library vorlan-simulated.dll list
expect 0 "--library vorlan-simulated.dll"
grep -q "using the simulated card library" "$work/err" || fail "--library vorlan-simulated.dll is not named as simulated"
# A file another program holds open, as Excel holds a CSV it shows.
rm -f held.csv
coproc holder { "$wine" hold_open.exe held.csv 2>&1; }
read -r -t 60 held <&"${holder[0]}" || held=""
if [ "$(printf '%s' "$held" | tr -d '\r')" = held ]; then
    tool -q --simulated read --count 32 -o held.csv
    expect 5 "a file another program holds open"
    grep -q "another program holds the file open" "$work/err" || fail "a held file: $(cat "$work/err")"
else
    fail "hold_open.exe did not hold held.csv: $held"
fi
# The end of its input lets it go.
holder_in=${holder[1]}
eval "exec $holder_in>&-"
wait "$holder_PID" 2>/dev/null
rm -f held.csv
# Windows' device names, which any folder and extension still open.
for name in CON nul.csv 'sub\COM1.txt' lpt9 'aux .csv'; do
    tool -q --simulated read --count 32 -o "$name"
    expect 2 "-o '$name'"
    grep -q -F "names a Windows device" "$work/err" && grep -q -F "'-o -'" "$work/err" ||
        fail "-o '$name': $(cat "$work/err")"
done
tool -q --simulated read --count 32 -o COM10.csv
expect 0 "-o COM10.csv, no device name"
rm -f COM10.csv

echo "--- names with accented and CJK characters"
mkdir -p "日本" "Messung äöü"
for name in "日本/a.csv" "Messung äöü/Messung äöü.csv" "データ.csv"; do
    tool -q --simulated read --count 64 -o "$name"
    expect 0 "read -o '$name'"
    [ -s "$name" ] && head -1 "$name" | grep -q "," || fail "read -o '$name' wrote no rows where its name says"
done
tool -q --simulated read --count 64 -o "無い/a.csv"
expect 5 "a CJK folder that does not exist"
grep -q -F "無い/a.csv" "$work/err" || fail "the error does not name 無い/a.csv: $(cat "$work/err")"
cp vorlan-simulated.dll "日本/vorlan-simulated.dll"
tool -q --library "日本/vorlan-simulated.dll" list
expect 0 "--library in a CJK folder"
grep -q "Simulated card 1" "$work/out" || fail "--library 日本/vorlan-simulated.dll lists $(cat "$work/out")"
rm -rf "日本" "Messung äöü" "データ.csv"
# The tool unpacked in such a folder: the simulated library beside it and
# the reader processes it starts, one a card, are found by its wide name.
unpacked="$work/ツール äöü"
mkdir -p "$unpacked"
cp vorlan.exe vorlan.dll vorlan-simulated.dll "$unpacked/"
(cd "$unpacked" && VORLAN_SIMULATED_CARDS=2 "$wine" vorlan.exe -q --simulated record --slot 0 --slot 1 --blocks 2 --count 64 \
    -o "二枚.csv" </dev/null >"$work/out" 2>"$work/err")
status=$?
expect 0 "record of two cards by vorlan.exe in a folder named 'ツール äöü'"
[ "$(wc -l <"$unpacked/二枚.csv")" -eq 5 ] || fail "two cards' record wrote $(wc -l <"$unpacked/二枚.csv") lines, not 5"

echo "--- exit codes"
tool -q --simulated read --count 0
expect 2 "a usage error"
VORLAN_SIMULATED_CARDS=0 tool -q --simulated read
expect 3 "no card"
tool -q --library no-such-library.dll list
expect 4 "a library that cannot be loaded"
mkdir -p "$work/alone"
cp vorlan.exe vorlan.dll "$work/alone/"
(cd "$work/alone" && "$wine" vorlan.exe -q --simulated list </dev/null >"$work/out" 2>"$work/err")
status=$?
expect 4 "--simulated without vorlan-simulated.dll beside the tool"
grep -q "vorlan-simulated.dll" "$work/err" || fail "the error does not name vorlan-simulated.dll: $(cat "$work/err")"
"$wine" vorlan.exe -q --simulated read --count 64 </dev/null >/dev/full 2>"$work/err"
status=$?
expect 5 "stdout on a full disk (/dev/full)"
"$wine" vorlan.exe -q --simulated list </dev/null >&- 2>"$work/err"
status=$?
expect 5 "a closed stdout"

echo "--- a run that reads no block leaves the file as it was"
printf 'precious\n' >kept.csv
VORLAN_SIMULATED_CARDS=0 tool -q --simulated record -o kept.csv
expect 3 "record with no card"
[ "$(cat kept.csv)" = precious ] || fail "kept.csv is now $(wc -c <kept.csv) bytes"
rm -f kept.csv

echo "--- Ctrl-C (a console control event)"
# On the card's real time: the first block comes after the search pause.
rm -f ctrl.csv
VORLAN_SIMULATED_CLOCK=real VORLAN_SIMULATED_REALTIME=1 \
    "$wine" console_ctrl.exe 1 3500 inherit vorlan.exe -q --simulated record -o ctrl.csv \
    </dev/null >"$work/out" 2>"$work/err"
if tr -d "\r" <"$work/out" | grep -q -x "exit 130" && [ -s ctrl.csv ] &&
    [ "$(tail -c 1 ctrl.csv | od -An -tx1 | tr -d ' ')" = 0a ] &&
    awk -F, 'NR == 1 { n = NF } NF != n { exit 1 }' ctrl.csv; then
    ok "Ctrl-C: exit 130, $(wc -l <ctrl.csv) whole rows"
else
    fail "Ctrl-C: $(cat "$work/out" "$work/err"), ctrl.csv ends with $(tail -c 20 ctrl.csv 2>/dev/null | od -An -c)"
fi
rm -f ctrl.csv
"$wine" console_ctrl.exe 2 2000 stuck vorlan.exe -q --simulated record --format csv-long \
    </dev/null >"$work/out" 2>"$work/err"
if tr -d "\r" <"$work/out" | grep -q -x "exit 130"; then
    ok "a second Ctrl-C ends a run whose output is blocked: exit 130"
else
    fail "a second Ctrl-C with a blocked output: $(cat "$work/out" "$work/err")"
fi

exit $((failed > 0))
