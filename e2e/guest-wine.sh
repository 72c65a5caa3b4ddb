#!/bin/sh
# Runs inside the test machine, chrooted into the build machine's own file
# system (shared over 9p): the shipped vorlan.dll, in wine, reads a card
# emulated on the kernel's uhid through wine's HID stack (winebus reads the
# card's hidraw node).
#
# usage: guest-wine.sh VCARD PREFIX NAME:RUN-DIR...
#   VCARD    the vorlan-vcard program
#   PREFIX   a wine prefix prepared beforehand, winebus's SDL bus off
#   NAME:RUN-DIR  x86 or x64, and a folder with vorlan_dll_host.exe,
#            vorlan.dll and the stand-in cfgmgr32.dll
# For each folder: the card list names the card, a block of kind-34 frames
# arrives whole with every value in place, and the bytes of SetZunParam and
# SetZunOnce reach the card; when the folder also holds vorlan.exe, the
# tool lists the card and reads a block of 960 positions (40 frames) with
# every value in order. Exits with the number of failed runs.
vcard=$1
export WINEPREFIX="$2"
shift 2
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;cfgmgr32=n,b"
export HOME=/root
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
card_name=vorlan-wine-card
# Seconds one wine run may take (wine's start is most of it).
run_limit=${VORLAN_E2E_WINE_TIMEOUT:-400}
failed=0

now() { date +%s.%N; }
seconds_since() { echo "$1 $(now)" | awk '{ printf "%.1f", $2 - $1 }'; }
say() { echo "wine: $*"; }

log=/tmp/vcard.log
# Ten reports a second: wine's HID stack under emulation keeps up with
# that, so the block the host program reads lacks none.
"$vcard" --kind 34 --rate 10 --name "$card_name" --serial WINE1 >"$log" 2>&1 &
vcard_pid=$!
waited=0
until grep -q "plugged in" "$log" 2>/dev/null; do
    sleep 0.2
    waited=$((waited + 1))
    if [ "$waited" -gt 50 ]; then
        say "FAIL the emulated card did not plug in"
        cat "$log"
        exit 1
    fi
done

# winebus finds the card by its hidraw node when wine's services start,
# and in this machine no udev daemon tells it of one made later: the node
# must be there first.
hidraw_ready() {
    for uevent in /sys/class/hidraw/*/device/uevent; do
        if grep -q "^HID_NAME=.*$card_name" "$uevent" 2>/dev/null; then
            node=${uevent#/sys/class/hidraw/}
            [ -c "/dev/${node%%/*}" ] && return 0
        fi
    done
    return 1
}
waited=0
until hidraw_ready; do
    sleep 0.2
    waited=$((waited + 1))
    if [ "$waited" -gt 50 ]; then
        say "no hidraw node names the card after 10 s; going on:"
        ls -l /dev/hidraw* 2>&1
        break
    fi
done

# Windows' hidapi pads a write to the card's output report length: report
# ID 0 and 64 bytes, the command's 17 bytes first, zeros behind.
padded() {
    printf 'output 65 bytes: %s' "$1"
    n=$(echo "$1" | wc -w)
    while [ "$n" -lt 65 ]; do
        printf ' 00'
        n=$((n + 1))
    done
}
param_report=$(padded "00 00 42 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d")
raw_report=$(padded "00 a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af")

# tool_run BITS DIR: vorlan.exe list names the card, and vorlan.exe read
# --count 960 writes the 40 frames of kind 34 the card streams: in each
# frame of 24 positions the frame number's three bytes, then the positions
# 3 to 23 as values, the frame numbers consecutive.
tool_run() {
    local bits=$1 dir=$2 start status ok=1
    start=$(now)
    (cd "$dir" && timeout -k 10 "$run_limit" wine vorlan.exe list) </dev/null >/tmp/tool-list.txt 2>&1
    status=$?
    sed "s/^/wine: $bits: vorlan.exe list: /" /tmp/tool-list.txt
    # Linux's hidraw permissions are no matter of the Windows library, even
    # where wine shows Linux's folders: no hint about them.
    if [ "$status" -eq 0 ] && grep -q "^slot 0: .*$card_name" /tmp/tool-list.txt &&
        ! grep -q "udev" /tmp/tool-list.txt; then
        say "$bits: ok   vorlan.exe list names the card ($(seconds_since "$start") s)"
    else
        say "$bits: FAIL vorlan.exe list (exit $status)"
        ok=0
    fi
    start=$(now)
    (cd "$dir" && timeout -k 10 "$run_limit" wine vorlan.exe -q read --count 960 --format csv-long) \
        </dev/null >/tmp/tool-read.csv 2>/tmp/tool-read.err
    status=$?
    if [ "$status" -eq 0 ] && tr -d '\r' </tmp/tool-read.csv | awk -F, '
        NR == 1 { next }
        {
            rows++; p = $3; v = $5; j = p % 24
            if ($6 != 1 || p != rows - 1) bad++
            if (j >= 3 && v != j) bad++
            if (j == 0) high = v
            if (j == 1) middle = v
            if (j == 2) { number = high * 65536 + middle * 256 + v
                          if (p > 2 && number != last + 1) bad++
                          last = number }
        }
        END { exit !(rows == 960 && bad == 0) }'; then
        say "$bits: ok   vorlan.exe read --count 960: 40 frames, every value in order ($(seconds_since "$start") s)"
    else
        say "$bits: FAIL vorlan.exe read --count 960 (exit $status): $(head -c 300 /tmp/tool-read.err)"
        head -n 5 /tmp/tool-read.csv
        ok=0
    fi
    [ "$ok" -eq 1 ]
}

# vorlan.exe read reads through a reader process of its own, which wine may
# end a while after the tool: until it has, it holds the card open, and the
# next bitness's programs find no card they can open.
tools_ended() {
    local waited=0
    while ps -eo args | grep -qi '[v]orlan\.exe'; do
        sleep 0.2
        waited=$((waited + 1))
        if [ "$waited" -gt 150 ]; then
            say "$1: vorlan.exe still running after 30 s:"
            ps -eo pid,etime,args | grep -i '[v]orlan\.exe'
            return
        fi
    done
}

# One wine server and its services for both runs: starting them is most of
# the time a run takes under emulation.
start_wine() {
    say "starting wine's server and services"
    wine_start=$(now)
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    wineserver -p </dev/null >/dev/null 2>&1
    timeout -k 10 "$run_limit" wine cmd /c exit </dev/null >/dev/null 2>&1
    say "wine started in $(seconds_since "$wine_start") s"
}
start_wine

for run in "$@"; do
    bits=${run%%:*}
    dir=${run#*:}
    outputs_before=$(grep -c '^output' "$log")
    say "$bits: starting wine"
    start=$(now)
    (cd "$dir" && timeout -k 10 "$run_limit" wine vorlan_dll_host.exe card "$card_name") \
        </dev/null >/tmp/host.log 2>&1
    status=$?
    if grep -q "FindZunDevice() with one card gives 0" /tmp/host.log; then
        # wine's HID bus came up without the card (it is not told of one it
        # missed): its services are started again, once, and say so.
        say "$bits: wine's HID bus shows no card; starting wine's services again"
        sed "s/^/wine: $bits: (first try) /" /tmp/host.log | head -n 5
        start_wine
        start=$(now)
        (cd "$dir" && timeout -k 10 "$run_limit" wine vorlan_dll_host.exe card "$card_name") \
            </dev/null >/tmp/host.log 2>&1
        status=$?
    fi
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        say "$bits: FAIL no result within $run_limit s; running:"
        ps -eo pid,etime,args | grep -v ' \[' | tail -n 30
    fi
    elapsed=$(seconds_since "$start")
    sed "s/^/wine: $bits: /" /tmp/host.log
    outputs=$(sed -n '/^output/p' "$log" | tail -n +"$((outputs_before + 1))")
    ok=1
    [ "$status" -eq 0 ] || ok=0
    if printf '%s\n' "$outputs" | grep -q -x -F "$param_report"; then
        say "$bits: ok   SetZunParam's report reached the card"
    else
        say "$bits: FAIL SetZunParam's report did not reach the card"
        ok=0
    fi
    if printf '%s\n' "$outputs" | grep -q -x -F "$raw_report"; then
        say "$bits: ok   SetZunOnce's report reached the card"
    else
        say "$bits: FAIL SetZunOnce's report did not reach the card"
        ok=0
    fi
    if [ "$ok" -eq 0 ]; then
        say "$bits: what the card received:"
        printf '%s\n' "$outputs"
        failed=$((failed + 1))
    fi
    say "$bits: $([ "$ok" -eq 1 ] && echo passed || echo FAILED) in $elapsed s"
    if [ -f "$dir/vorlan.exe" ]; then
        tool_run "$bits" "$dir" || failed=$((failed + 1))
        tools_ended "$bits"
    fi
done

wineserver -k >/dev/null 2>&1
kill "$vcard_pid" 2>/dev/null
wait "$vcard_pid" 2>/dev/null
exit "$failed"
