#!/usr/bin/env bash
# record's files on the simulated card library:
#   1. an existing file (or its description, or a piece the sequence would
#      reach) is refused before the run starts, with exit 5 as a missing
#      folder is, and nothing on the disk changes; --overwrite replaces it;
#   2. the description beside a text recording: the cards, the layout of
#      --channels or --layout, the count, the start, the columns;
#   3. rotation: pieces named by time or by sequence, each with its own
#      description and numbering, together every block once;
#   4. each line on standard input is a marker row, between the blocks that
#      came before and after it; a standard input that never closes does not
#      hold the end of the run.
# usage: recording_files.sh TOOL
set -u
tool=$1
export VORLAN_SIMULATED_CLOCK=virtual VORLAN_SIMULATED_REALTIME=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
record() { "$tool" -q --simulated record --count 32 "$@" </dev/null; }
json() { python3 -c "import json, sys; d = json.load(open(sys.argv[1])); print($2)" "$1"; }

echo "--- 1. a taken name is refused before the run, unless --overwrite"
printf 'precious\n' >run.csv
listing() { stat -c "%n %s %Y %y" ./* | grep -v err.txt; }
before=$(listing)
record --blocks 2 -o run.csv 2>err.txt
status=$?
if [ "$status" -eq 5 ] && grep -q "cannot write run.csv: it exists" err.txt &&
    [ "$(cat run.csv)" = precious ] && [ "$(listing)" = "$before" ] &&
    ! grep -q summary err.txt; then
    ok "record -o run.csv over a file: exit 5 before the run, nothing touched"
else
    fail "record -o run.csv over a file: exit $status: $(cat err.txt)"
fi
"$tool" -q --simulated record --blocks 2 -o missing-folder/x.csv 2>err.txt
[ $? -eq "$status" ] && ok "the same exit code as a missing folder" ||
    fail "a missing folder gives another exit code than a taken name"
rm run.csv
printf 'precious\n' >run.csv.json
record --blocks 2 -o run.csv 2>err.txt
status=$?
[ "$status" -eq 5 ] && [ ! -e run.csv ] && [ "$(cat run.csv.json)" = precious ] &&
    ok "a taken description is refused too" || fail "a taken description: exit $status"
printf 'precious\n' >seq-0003.csv
record --blocks 2 --rotate-size 1K --rotate-name sequence -o seq.csv 2>err.txt
status=$?
[ "$status" -eq 5 ] && grep -q "seq-0003.csv" err.txt && [ ! -e seq-0001.csv ] &&
    ok "a piece the sequence would reach is refused" || fail "a taken piece: exit $status"
if record --blocks 2 --overwrite -o run.csv && head -1 run.csv | grep -q '^block,' &&
    [ "$(json run.csv.json 'd["piece"]')" = 1 ]; then
    ok "--overwrite replaces the file and its description"
else
    fail "--overwrite did not replace run.csv"
fi

echo "--- 2. the description"
cat >layout.json <<'LAYOUT'
{"channels": [{"name": "inlet", "unit": "V", "scale": 0.5}, {"name": "outlet"}]}
LAYOUT
VORLAN_SIMULATED_CARDS=2 record -s 1 -s 0 --blocks 2 --layout layout.json --channels 2 \
    --format csv-long -o described.csv
got=$(json described.csv.json '"|".join(str(x) for x in [d["layout_version"], d["format"],
    d["count"], d["piece"], len(d["channels"]), d["channels"][0]["name"], d["channels"][0]["unit"],
    d["channels"][0]["scale"], d["channels"][1]["name"], d["cards"][0]["identity"],
    d["cards"][0]["slot"], d["cards"][1]["slot"], bool(d["cards"][0]["product"]),
    ",".join(d["columns"]), d["start_utc"][:2], d["start_utc_us"] > 1.7e15])')
expected='1|csv-long|32|1|2|inlet|V|0.5|outlet|SIM-0002|1|0|True|block,slot,position,elapsed_s,value,has_value,card,gap_s|20|True'
[ "$got" = "$expected" ] && ok "run.csv.json: $got" || fail "run.csv.json: $got, not $expected"
record --blocks 1 --channels 3 --format json-lines -o three.jsonl
[ "$(json three.jsonl.json '[c["name"] for c in d["channels"]]')" = "['ch0', 'ch1', 'ch2']" ] &&
    ok "--channels 3: ch0 to ch2" || fail "--channels 3: $(cat three.jsonl.json)"
record --blocks 1 --channels 3 --layout layout.json -o refused.csv 2>err.txt
status=$?
[ "$status" -eq 2 ] && grep -q "has 2 channels, and --channels says 3" err.txt && [ ! -e refused.csv ] &&
    ok "a layout of another count than --channels is refused" || fail "exit $status: $(cat err.txt)"
"$tool" -q --simulated record --blocks 1 >stdout.csv </dev/null
[ ! -e -.json ] && [ -z "$(ls ./*.json 2>/dev/null | grep -v -e described -e three -e run -e layout)" ] &&
    ok "standard output gets no description" || fail "a description for stdout: $(ls)"

echo "--- 3. rotation"
# The three formats' runs at once: each takes its 2 s search pause and
# 2.5 s of the card's real time.
for format in csv-wide csv-long json-lines; do
    rm -rf "$format" && mkdir "$format"
    VORLAN_SIMULATED_CLOCK=real VORLAN_SIMULATED_CARDS=2 "$tool" --simulated record -s 0 -s 1 \
        --count 32 --duration 2.5 --rotate-every 1s --rotate-name sequence --format "$format" \
        -o "$format/p.txt" 2>"$format.err" </dev/null &
done
wait
for format in csv-wide csv-long json-lines; do
    # Every piece numbers each card's blocks from 1, on; added up, the pieces
    # hold every block of the run once.
    pieces=$(find "$format" -name 'p-*.txt' | sort)
    n=$(printf '%s\n' "$pieces" | wc -l)
    bad=""
    i=0
    total=0
    for piece in $pieces; do
        i=$((i + 1))
        [ "$piece" = "$format/p-$(printf %04d $i).txt" ] || bad="$bad name $piece;"
        [ "$(json "$piece.json" 'd["piece"]')" = "$i" ] || bad="$bad piece number of $piece;"
        counts=$(python3 - "$piece" "$format" <<'PY'
import csv, json, sys
path, fmt = sys.argv[1], sys.argv[2]
blocks = {}
first = None
if fmt == "json-lines":
    rows = [json.loads(l) for l in open(path)]
    rows = [(r["card"], r["block"], r["elapsed_s"]) for r in rows if "block" in r and r["block"] > 0]
else:
    rows = [(r["card"], int(r["block"]), float(r["elapsed_s"])) for r in csv.DictReader(open(path))
            if r["block"] not in ("", "0")]
for card, block, elapsed in rows:
    if first is None:
        first = (block, elapsed)
    seen = blocks.setdefault(card, [])
    if not seen or seen[-1] != block:
        seen.append(block)
ok = first == (1, 0.0) and all(b == list(range(1, len(b) + 1)) for b in blocks.values())
print(("ok" if ok else "bad"), sum(len(b) for b in blocks.values()))
PY
        )
        [ "${counts%% *}" = ok ] || bad="$bad numbering of $piece;"
        total=$((total + ${counts##* }))
    done
    blocks=$(sed -n 's/.*: blocks \([0-9]*\),.*/\1/p' "$format.err" | paste -sd+ | bc)
    if [ "$n" -ge 3 ] && [ -z "$bad" ] && [ "$total" = "$blocks" ]; then
        ok "$format: $n pieces, $total blocks, as many as the summary's"
    else
        fail "$format: $n pieces, $total blocks of $blocks;$bad"
    fi
done
VORLAN_SIMULATED_CLOCK=real record --duration 1.5 --rotate-size 16K -o t.csv 2>/dev/null
names=$(find . -maxdepth 1 -name 't-*.csv' | sort)
if [ "$(printf '%s\n' "$names" | grep -cvE '^\./t-[0-9]{8}T[0-9]{6}Z(-[0-9]+)?\.csv$')" = 0 ] &&
    [ "$(printf '%s\n' "$names" | wc -l)" -ge 3 ]; then
    first=$(python3 -c 'import json, sys
print(*[n for n in sys.argv[1:] if json.load(open(n + ".json"))["piece"] == 1])' $names)
    stamp=$(json "$first.json" 'd["start_utc"][:19].replace("-", "").replace(":", "")')
    [ "$first" = "./t-${stamp}Z.csv" ] && ok "--rotate-size: pieces named by their start ($first)" ||
        fail "$first does not carry its start $stamp"
else
    fail "--rotate-size 16K: $names"
fi
"$tool" -q --simulated record --rotate-every 1m 2>err.txt </dev/null
status=$?
[ "$status" -eq 2 ] && grep -q "give one with --output FILE" err.txt && ok "no rotation on stdout" ||
    fail "rotation on stdout: exit $status"

echo "--- 4. markers from standard input"
for format in csv-long json-lines; do
    (sleep 0.4; echo "pump on"; sleep 0.4; echo "valve, \"shut\"") |
        VORLAN_SIMULATED_CLOCK=real "$tool" -q --simulated record --count 32 --duration 1.5 \
            --format "$format" -o "marks.$format" &
done
wait
for format in csv-long json-lines; do
    verdict=$(python3 - "marks.$format" "$format" <<'PY'
import csv, json, sys
path, fmt = sys.argv[1], sys.argv[2]
if fmt == "json-lines":
    rows = [json.loads(l) for l in open(path)]
    rows = [("m", r["marker"]["elapsed_s"], r["marker"]["text"]) if "marker" in r
            else ("b", r["elapsed_s"], None) for r in rows if "marker" in r or "block" in r]
else:
    rows = [("m" if r["has_value"] == "marker" else "b", float(r["elapsed_s"]), r["card"])
            for r in csv.DictReader(open(path))]
marks = [(i, t, text) for i, (kind, t, text) in enumerate(rows) if kind == "m"]
texts = [text for _, _, text in marks]
# Each marker lies between the block before it and the one after (the
# blocks of one pump round come together, 0.1 s at most).
placed = all(rows[i - 1][1] <= t <= rows[i + 1][1] + 0.1 for i, t, _ in marks)
times = [round(t, 1) for _, t, _ in marks]
print("ok" if texts == ["pump on", 'valve, "shut"'] and placed and 0.2 <= times[0] <= 0.7
      and 0.6 <= times[1] <= 1.1 else f"bad {marks}")
PY
    )
    [ "$verdict" = ok ] && ok "$format: two markers where and when they came" || fail "$format: $verdict"
done
start=$(date +%s%N)
record_stdin_open() { VORLAN_SIMULATED_CLOCK=real "$tool" -q --simulated record --count 32 --duration 1 -o open.csv < <(sleep 20); }
record_stdin_open
status=$?
took=$((($(date +%s%N) - start) / 1000000))
[ "$status" -eq 0 ] && [ "$took" -lt 5000 ] && ok "a standard input that never closes: ended after $took ms" ||
    fail "a standard input that never closes held the run for $took ms"

echo "$failed failed"
[ "$failed" -eq 0 ]
