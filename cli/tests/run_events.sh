#!/usr/bin/env bash
# What `record` says about each card while a run goes and at its end, as a
# user sees it on stderr and in the output: a card that falls silent, one
# whose reads fail, one unplugged and plugged back in another slot, a
# reader process killed under the tool; the summary line of every card; the
# frame fields of a block whose reads failed.
#
# The faults follow each card's clock in its reader, so the runs take real
# time (about 7 s): the scenarios run side by side, each in a folder of its
# own, and each watches the tool's stderr while the tool still runs.
#
# usage: run_events.sh TOOL
set -uo pipefail
tool=$1
python=$(command -v /usr/bin/python3 || command -v python3)
unset VORLAN_SIMULATED_FAULTS
export VORLAN_SIMULATED_CLOCK=real
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A scenario writes its failures, one a line, to $dir/fails.
fail() { echo "$*" >>"$dir/fails"; }

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
running() { [ -r "/proc/$1/stat" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]; }

# await PID FILE REGEX AFTER_LINE SECONDS: waits, while the tool PID runs,
# for a line of FILE below line AFTER_LINE that matches the extended REGEX,
# at most SECONDS after $started. Prints "LINE_NUMBER SECONDS_SINCE_START";
# fails when the tool ended first or the time ran out.
await() {
    local pid=$1 file=$2 regex=$3 after=$4 limit=$5 found
    while :; do
        found=$(awk -v after="$after" -v re="$regex" 'NR > after && $0 ~ re { print NR; exit }' "$file")
        if [ -n "$found" ]; then
            echo "$found $(since "$started")"
            return 0
        fi
        running "$pid" || return 1
        awk -v a="$started" -v b="$(now)" -v l="$limit" 'BEGIN { exit !(b - a > l) }' && return 1
        sleep 0.05
    done
}

# expect_line PID FILE REGEX AFTER_LINE FROM TO WHAT: a line as await finds
# it, FROM to TO seconds after the start; sets $line to its number.
expect_line() {
    local got
    line=$4
    if ! got=$(await "$1" "$2" "$3" "$4" "$6"); then
        fail "$7: no line /$3/ on stderr while the run went (within $6 s): $(tr '\n' '|' <"$2" | head -c 600)"
        return 1
    fi
    line=${got% *}
    awk -v t="${got#* }" -v from="$5" 'BEGIN { exit !(t >= from) }' ||
        fail "$7: already at ${got#* } s, before the fault began ($5 s): $(sed -n "${line}p" "$2")"
    return 0
}

summary_re='^vorlan: summary: ([^ ]+) slot ([0-9]+): blocks ([0-9]+), frames ([0-9]+), frames missing ([0-9]+), gaps ([0-9]+) \(([0-9]+\.[0-9]{3}) s\), empty positions ([0-9]+), silent ([0-9]+\.[0-9]{3}) s(, reader restarts [0-9]+)?(, last [a-z]+)?$'

# summary ERR CARD: that card's summary fields, space-separated (slot blocks
# frames missing gaps gap_s empty silent_s), when stderr has exactly one
# summary line for it, in the summary's exact form.
summary() {
    local lines
    lines=$(grep -c "^vorlan: summary: $2 " "$1")
    if [ "$lines" -ne 1 ]; then
        fail "$2: $lines summary lines, not 1: $(grep '^vorlan: summary' "$1" | tr '\n' '|')"
        return 1
    fi
    local text
    text=$(grep "^vorlan: summary: $2 " "$1")
    if ! [[ $text =~ $summary_re ]]; then
        fail "$2: the summary is not in its form: $text"
        return 1
    fi
    echo "${BASH_REMATCH[2]} ${BASH_REMATCH[3]} ${BASH_REMATCH[4]} ${BASH_REMATCH[5]} ${BASH_REMATCH[6]} ${BASH_REMATCH[7]} ${BASH_REMATCH[8]} ${BASH_REMATCH[9]}"
}

# wide_counts CSV CARD: a csv-wide recording's blocks (rows other than gap
# rows), values and empty positions of that card.
wide_counts() {
    awk -F, -v card="$2" '
    NR == 1 { for (i = 1; i <= NF; i++) at[$i] = i; next }
    $at["card"] == card && $1 != 0 {
        blocks++
        for (i = at["value_0"]; i < at["value_0"] + $at["positions"]; i++) if ($i != "") values++; else empty++
    }
    END { print blocks + 0, values + 0, empty + 0 }' "$1"
}

# frameless CSV NEEDED: in a csv-wide recording, a block without a frame
# (result 255 or -1, and no value past the failure mark in position 0) has
# empty frame fields, not the previous block's; with NEEDED 1 there must be
# such a block.
frameless() {
    awk -F, -v needed="$2" '
    NR == 1 { for (i = 1; i <= NF; i++) at[$i] = i; next }
    $1 != 0 && ($at["result"] == 255 || $at["result"] == -1) {
        for (i = at["value_0"] + 1; i < at["value_0"] + $at["positions"]; i++) if ($i != "") next
        frameless++
        for (i = at["info_result"]; i <= at["tail_byte_1"]; i++) {
            if ($i != "") { print "block " $1 " of " $at["card"] " (result " $at["result"] "): frame fields " $at["info_result"] "," $at["info_1"] "," $at["info_2"] "," $at["info_3"] "," $at["kind"] "," $at["tail_word_0"] "," $at["tail_word_1"] ",... with no frame"; bad = 1; break }
        }
    }
    END { if (needed && !frameless) { print "no block without a frame"; bad = 1 } exit bad }' \
        "$1" >"$dir/awk" || fail "csv-wide: $(head -3 "$dir/awk" | tr '\n' '|')"
}

# within VALUE LOW HIGH
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }

# --- a card falls silent for 3 s: said while it happens and when it reads
# again; the summary of both cards at the end
silent_card() {
    dir=$work/silent
    mkdir -p "$dir"
    : >"$dir/err"
    started=$(now)
    VORLAN_SIMULATED_CARDS=2 VORLAN_SIMULATED_FAULTS="1:silent@2+3" \
        "$tool" --simulated record -s 0 -s 1 --duration 7 -o "$dir/run.csv" 2>"$dir/err" &
    local pid=$!
    # Said within about 2 s of the silence beginning (at 2 s on the card's
    # clock, which starts a little after the tool).
    if expect_line "$pid" "$dir/err" '^vorlan: card SIM-0002.*silent' 0 2.0 4.5 "SIM-0002 silent"; then
        expect_line "$pid" "$dir/err" '^vorlan: card SIM-0002.*reading' "$line" 5.0 7.0 \
            "SIM-0002 reading again"
    fi
    wait "$pid"
    local code=$?
    [ "$code" -eq 0 ] || fail "silent card: exit code $code: $(head -3 "$dir/err")"
    grep -q '^vorlan: card SIM-0001' "$dir/err" &&
        fail "a state line for the healthy SIM-0001: $(grep '^vorlan: card SIM-0001' "$dir/err")"
    local fields
    if fields=$(summary "$dir/err" SIM-0001); then
        read -r slot blocks frames missing gaps gap_s empty silent_s <<<"$fields"
        read -r rows values empties <<<"$(wide_counts "$dir/run.csv" SIM-0001)"
        [ "$slot" = 0 ] && [ "$blocks" = "$rows" ] && [ "$missing" = 0 ] && [ "$gaps" = 0 ] &&
            [ "$gap_s" = 0.000 ] && [ "$empty" = "$empties" ] && [ "$silent_s" = 0.000 ] &&
            within "$frames" $((values / 24)) $((values / 24 + 10)) ||
            fail "SIM-0001's summary ($(grep 'summary: SIM-0001' "$dir/err")) against its $rows rows of $values values"
    fi
    if fields=$(summary "$dir/err" SIM-0002); then
        read -r slot blocks frames missing gaps gap_s empty silent_s <<<"$fields"
        read -r rows values empties <<<"$(wide_counts "$dir/run.csv" SIM-0002)"
        [ "$slot" = 1 ] && [ "$blocks" = "$rows" ] && [ "$empty" = "$empties" ] &&
            within "$silent_s" 2.0 4.0 && within "$frames" $((values / 24)) $((values / 24 + 10)) ||
            fail "SIM-0002's summary ($(grep 'summary: SIM-0002' "$dir/err")) after 3 s silent, against its $rows rows of $values values"
    fi
}

# --- a card unplugged for 2 s: gone, then back in slot 1 (the other card
# moves to slot 0), said while it happens; the summary names the slots at
# the end and the gap
unplugged_card() {
    dir=$work/unplugged
    mkdir -p "$dir"
    : >"$dir/err"
    started=$(now)
    VORLAN_SIMULATED_CARDS=2 VORLAN_SIMULATED_FAULTS="0:unplug@1+2" \
        "$tool" --simulated record -s 0 -s 1 --duration 6 -o "$dir/run.csv" 2>"$dir/err" &
    local pid=$!
    if expect_line "$pid" "$dir/err" '^vorlan: card SIM-0001.*gone' 0 1.0 3.0 "SIM-0001 gone"; then
        expect_line "$pid" "$dir/err" '^vorlan: card SIM-0001.*back.*slot 1' "$line" 3.0 5.5 \
            "SIM-0001 back in slot 1"
    fi
    wait "$pid"
    local code=$?
    [ "$code" -eq 0 ] || fail "unplugged card: exit code $code: $(head -3 "$dir/err")"
    frameless "$dir/run.csv" 0
    local fields
    if fields=$(summary "$dir/err" SIM-0001); then
        read -r slot blocks frames missing gaps gap_s empty silent_s <<<"$fields"
        [ "$slot" = 1 ] && [ "$gaps" = 1 ] && within "$gap_s" 1.0 3.5 ||
            fail "SIM-0001 unplugged for 2 s and back in slot 1: $(grep 'summary: SIM-0001' "$dir/err")"
    fi
    if fields=$(summary "$dir/err" SIM-0002); then
        read -r slot blocks frames missing gaps gap_s empty silent_s <<<"$fields"
        [ "$slot" = 0 ] && [ "$gaps" = 0 ] && [ "$missing" = 0 ] ||
            fail "SIM-0002, in slot 0 after the replug, no gap: $(grep 'summary: SIM-0002' "$dir/err")"
    fi
}

# --- reads that fail for 2 s: the card is failing, then reading; a block
# without a frame has empty frame fields, not the previous block's
failing_reads() {
    dir=$work/failing
    mkdir -p "$dir"
    : >"$dir/err"
    started=$(now)
    VORLAN_SIMULATED_CARDS=1 VORLAN_SIMULATED_FAULTS="0:readfail@1+2" \
        "$tool" --simulated record -s 0 --duration 5 -o "$dir/run.csv" 2>"$dir/err" &
    local pid=$!
    if expect_line "$pid" "$dir/err" '^vorlan: card SIM-0001.*failing' 0 1.0 3.5 "SIM-0001 failing"; then
        expect_line "$pid" "$dir/err" '^vorlan: card SIM-0001.*reading' "$line" 3.0 5.0 \
            "SIM-0001 reading again"
    fi
    wait "$pid"
    local code=$?
    [ "$code" -eq 0 ] || fail "failing reads: exit code $code: $(head -3 "$dir/err")"
    summary "$dir/err" SIM-0001 >/dev/null
    frameless "$dir/run.csv" 1
}

# --- the same in json-lines, quiet: null frame fields, and the summary of
# each card as the last lines of the output, none on stderr
failing_reads_json() {
    dir=$work/failing-json
    mkdir -p "$dir"
    VORLAN_SIMULATED_CARDS=1 VORLAN_SIMULATED_FAULTS="0:readfail@1+2" \
        "$tool" -q --simulated record -s 0 --duration 4 --format json-lines -o "$dir/run.jsonl" \
        2>"$dir/err"
    local code=$?
    [ "$code" -eq 0 ] || fail "json-lines: exit code $code: $(head -3 "$dir/err")"
    [ ! -s "$dir/err" ] || fail "json-lines with -q: stderr: $(head -3 "$dir/err")"
    "$python" - "$dir/run.jsonl" >"$dir/py" 2>&1 <<'EOF' || fail "json-lines: $(head -5 "$dir/py" | tr '\n' '|')"
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
frame_fields = ("info_result", "info_1", "info_2", "info_3", "kind",
                "tail_word_0", "tail_word_1", "tail_byte_0", "tail_byte_1")
bad = []
blocks = [r for r in rows if "summary" not in r]
frameless = [r for r in blocks if r["block"] != 0 and r["result"] in (255, -1)
             and all(v is None for v in r["values"][1:])]
if not frameless:
    bad.append("no block without a frame")
for r in frameless:
    kept = {f: r.get(f, "absent") for f in frame_fields if r.get(f, "absent") is not None}
    if kept:
        bad.append(f"block {r['block']}: frame fields with no frame: {kept}")
summaries = [r for r in rows if "summary" in r]
if [r for r in rows[len(rows) - len(summaries):] if "summary" not in r] or len(summaries) != 1:
    last = {k: v for k, v in rows[-1].items() if k != "values"}
    bad.append(f"{len(summaries)} summary lines, not one at the end; the last line: {last}")
else:
    s = summaries[0]["summary"]
    keys = {"card", "slot", "blocks", "frames", "frames_missing", "gaps", "gap_s", "empty_positions", "silent_s"}
    if not keys <= set(s):
        bad.append(f"summary without {sorted(keys - set(s))}: {s}")
    elif (s["card"], s["slot"], s["blocks"], s["gaps"], s["empty_positions"]) != (
            "SIM-0001", 0, len([r for r in blocks if r["block"] != 0]), 0,
            sum(v is None for r in blocks if r["block"] != 0 for v in r["values"])):
        bad.append(f"summary {s}")
print("\n".join(bad))
sys.exit(1 if bad else 0)
EOF
}

# --- a reader killed under the tool: named at once, started again, a gap
# row in the output and the card's rows on after it; the run ends normally
killed_reader() {
    dir=$work/killed
    mkdir -p "$dir"
    : >"$dir/err"
    started=$(now)
    VORLAN_SIMULATED_CARDS=2 "$tool" --simulated record -s 0 -s 1 --duration 6 --format csv-long \
        -o "$dir/run.csv" 2>"$dir/err" &
    local pid=$!
    local victim="" child
    sleep 2
    for child in $(pgrep -P "$pid"); do
        tr '\0' ' ' <"/proc/$child/cmdline" 2>/dev/null | grep -q 'SIM-0001' && victim=$child
    done
    # A reader whose command line does not name its card: the first one.
    [ -n "$victim" ] || victim=$(pgrep -P "$pid" | head -1)
    if [ -z "$victim" ]; then
        fail "killed reader: the tool has no reader process"
    else
        kill -KILL "$victim"
        started=$(now)
        expect_line "$pid" "$dir/err" '^vorlan: card SIM-0001.*reader' 0 0 1.0 "killed reader named at once"
        local again=0
        for _ in $(seq 60); do
            again=$(pgrep -P "$pid" | grep -cvx "$victim")
            [ "$again" -eq 2 ] && break
            sleep 0.05
        done
        [ "$again" -eq 2 ] || fail "killed reader: not started again within 3 s ($again readers)"
    fi
    wait "$pid"
    local code=$?
    [ "$code" -eq 0 ] || fail "killed reader: exit code $code: $(tr '\n' '|' <"$dir/err")"
    awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) at[$i] = i; next }
    {
        card = $at["card"]; t = $at["elapsed_s"] + 0
        if ($1 == 0) {
            gaps[card]++
            if ($at["gap_s"] + 0 <= 0) { print card ": a gap row with gap_s " $at["gap_s"]; bad = 1 }
            gapat[card] = t; next
        }
        if (card in gaps) { after[card]++; last[card] = t }
    }
    END {
        if (gaps["SIM-0001"] != 1) { print "SIM-0001: " gaps["SIM-0001"] + 0 " gap rows, not 1"; bad = 1 }
        if (gaps["SIM-0002"]) { print "SIM-0002, whose reader lived: a gap row"; bad = 1 }
        if (after["SIM-0001"] < 1000 || last["SIM-0001"] < 5) {
            print "SIM-0001 after its gap row (at " gapat["SIM-0001"] " s): " after["SIM-0001"] + 0 " rows, the last at " last["SIM-0001"] + 0 " s"
            bad = 1
        }
        exit bad
    }' "$dir/run.csv" >"$dir/awk" || fail "killed reader, csv-long: $(head -3 "$dir/awk" | tr '\n' '|')"
    local fields
    if fields=$(summary "$dir/err" SIM-0001); then
        read -r slot blocks frames missing gaps gap_s empty silent_s <<<"$fields"
        [ "$slot" = 0 ] && [ "$gaps" = 1 ] ||
            fail "SIM-0001 after its reader was killed: $(grep 'summary: SIM-0001' "$dir/err")"
    fi
    summary "$dir/err" SIM-0002 >/dev/null
}

silent_card &
unplugged_card &
failing_reads &
failing_reads_json &
killed_reader &
wait

failures=0
for scenario in silent unplugged failing failing-json killed; do
    [ -s "$work/$scenario/fails" ] || continue
    while IFS= read -r message; do
        echo "FAIL ($scenario): $message"
        failures=$((failures + 1))
    done <"$work/$scenario/fails"
done
if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "each card's state said while it happened, a summary of each at the end, a killed reader started again"
