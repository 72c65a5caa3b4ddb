"""The panel as a user sees a run through its API: cards named by their
identity whatever a replug did to the slots, each card's state while it
happens (silent, gone, a reader killed and started again), a recording from
the page that starts at 0 and ends with the gap of a card that left, and
heavy views of the page that never cost the recording a frame.

The simulated cards keep real time (a fault follows a card's clock), so
each scenario takes a few seconds; the scenarios that only watch states
run side by side, the one that counts frames runs alone.

usage: run_events_test.py VORLAN_TOOL"""
import concurrent.futures
import csv
import json
import os
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

# No compiled copy of the helper left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_run import Panel, check_stream  # noqa: E402

STATES = {"opening", "reading", "silent", "failing", "gone", "restarting", "ended"}
PARAM_DATA = "0102030405060708090a0b0c0d0e"
RAW_DATA = "00112233445566778899aabbccddeeff"

failures = []
failures_lock = threading.Lock()


def check(what, condition, detail=""):
    with failures_lock:
        print(("ok   " if condition else "FAIL ") + what + ("" if condition or not detail else f": {detail}"),
              flush=True)
        if not condition:
            failures.append(what)
    return condition


class Client:
    """Requests to one panel with its token header, and for a POST the
    panel's own Origin, as its page sends them."""

    def __init__(self, panel):
        self.panel = panel
        self.base = f"http://{panel.host}"
        self.auth = panel.auth
        self.started = time.monotonic()
        self.said_fields = False

    def seconds(self):
        return time.monotonic() - self.started

    def request(self, method, path, body=None, timeout=20):
        headers = dict(self.auth)
        data = None
        if method == "POST":
            headers["Origin"] = self.base
            headers["Content-Type"] = "application/x-www-form-urlencoded"
            data = (body or "").encode()
        request = urllib.request.Request(self.base + path, data=data, headers=headers, method=method)
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return response.status, response.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode()

    def json(self, method, path, body=None):
        status, text = self.request(method, path, body)
        try:
            return status, json.loads(text)
        except ValueError:
            return status, {"unparsed": text[:300]}

    def cards(self):
        """/api/state's cards, each checked for the fields a card has."""
        status, state = self.json("GET", "/api/state")
        cards = state.get("cards", []) if status == 200 else []
        for card in cards:
            fields_ok = (isinstance(card.get("identity"), str) and isinstance(card.get("slot"), int)
                         and card.get("state") in STATES and isinstance(card.get("stateText"), str)
                         and card.get("stateText") != ""
                         and isinstance(card.get("stateSeconds"), (int, float))
                         and card.get("stateSeconds") >= 0
                         and isinstance(card.get("reportRate"), (int, float)))
            if not fields_ok and not self.said_fields:
                self.said_fields = True
                check("a card in /api/state has identity, slot, state, stateText, stateSeconds, reportRate",
                      False, short([card]))
        return cards

    def wait_until(self, condition, until, every=0.05):
        """Polls /api/state's cards until condition(cards) holds or the
        panel has run `until` seconds; returns the last cards seen and
        whether it held."""
        cards = []
        while True:
            cards = self.cards()
            if condition(cards):
                return cards, True
            if self.seconds() > until:
                return cards, False
            time.sleep(every)

    def sleep_until(self, seconds):
        time.sleep(max(0.0, seconds - self.seconds()))


def short(cards):
    return [{k: c.get(k) for k in ("identity", "slot", "state", "stateText", "stateSeconds", "reportRate")}
            for c in cards]


def by_identity(cards, identity):
    return next((c for c in cards if c.get("identity") == identity), None)


def readers_of(pid):
    """The tool's child processes (its card readers)."""
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid and fields[0] != "Z":
                children.append(int(entry))
    return children


def panel_for(tool, record_dir, cards, faults=None):
    env = {"VORLAN_SIMULATED_CARDS": str(cards)}
    if faults:
        env["VORLAN_SIMULATED_FAULTS"] = faults
    panel = Panel(tool, "--record-dir", record_dir, env=env)
    return panel, Client(panel)


def replugged_commands(tool, record_dir):
    """Two cards; SIM-0001 fails every write, is unplugged at 3 s and back
    at 7 s in slot 1, SIM-0002 then in slot 0."""
    panel, client = panel_for(tool, record_dir, 2, "0:unplug@3+4;0:writefail@0")
    try:
        client.sleep_until(1.5)
        unknown = [
            ("GET", "/api/sample?card=SIM-0099&channel=0&sample=1000", None),
            ("GET", "/api/spectrum?card=SIM-0099&channel=0&window=hann", None),
            ("GET", "/api/window.csv?card=SIM-0099", None),
            ("POST", "/api/param", f"card=SIM-0099&code=05&data={PARAM_DATA}"),
            ("POST", "/api/raw-write", f"card=SIM-0099&data={RAW_DATA}"),
            ("POST", "/api/raw-read", "card=SIM-0099"),
        ]
        for method, path, body in unknown:
            status, answer = client.json(method, path, body)
            check(f"{method} {path.split('?')[0]} for an unknown card SIM-0099: 400 naming it",
                  status == 400 and "SIM-0099" in str(answer.get("error", "")), f"{status} {answer}")
        for path in ("/api/sample?card=SIM-0002&channel=0&sample=1000",
                     "/api/spectrum?card=SIM-0002&channel=0&window=hann", "/api/window.csv?card=SIM-0002"):
            status, text = client.request("GET", path)
            check(f"GET {path.split('?')[0]} names a card by its identity", status == 200, f"{status} {text[:200]}")

        cards, gone = client.wait_until(
            lambda cards: (by_identity(cards, "SIM-0001") or {}).get("state") == "gone", 8)
        check("SIM-0001 unplugged at 3 s is gone", gone, short(cards))
        if gone:
            for path, body in (("/api/raw-write", f"card=SIM-0001&data={RAW_DATA}"),
                               ("/api/param", f"card=SIM-0001&code=05&data={PARAM_DATA}"),
                               ("/api/raw-read", "card=SIM-0001")):
                status, answer = client.json("POST", path, body)
                check(f"POST {path} to SIM-0001 while it is gone: 409 naming it",
                      status == 409 and "SIM-0001" in str(answer.get("error", "")), f"{status} {answer}")
            check("each card once while SIM-0001 is gone",
                  sorted(str(c.get("identity")) for c in cards) == ["SIM-0001", "SIM-0002"], short(cards))

        def back(cards):
            one, two = by_identity(cards, "SIM-0001"), by_identity(cards, "SIM-0002")
            return (len(cards) == 2 and one is not None and two is not None and one.get("state") == "reading"
                    and one.get("slot") == 1 and two.get("slot") == 0)
        cards, is_back = client.wait_until(back, 14)
        check("after the replug each card once, SIM-0002 in slot 0 and SIM-0001 reading in slot 1",
              is_back, short(cards))
        status, answer = client.json("POST", "/api/raw-write", f"card=SIM-0002&data={RAW_DATA}")
        check("a raw write to SIM-0002 after the replug reaches SIM-0002",
              status == 200 and answer.get("success") is True, f"{status} {answer}")
        status, answer = client.json("POST", "/api/raw-write", f"card=SIM-0001&data={RAW_DATA}")
        check("a raw write to SIM-0001 after the replug meets SIM-0001's write fault",
              status == 200 and answer.get("success") is False, f"{status} {answer}")
    finally:
        panel.stop()


def silent_card(tool, record_dir):
    """One card, silent from 2 s to 8 s."""
    panel, client = panel_for(tool, record_dir, 1, "0:silent@2+6")
    try:
        client.sleep_until(4.5)

        def silent(cards):
            card = by_identity(cards, "SIM-0001")
            return card is not None and card.get("state") == "silent" and card.get("reportRate") == 0
        cards, held = client.wait_until(silent, 6.5)
        check("a card silent since 2 s is silent at about 5 s, with a report rate of 0", held, short(cards))
        if held:
            seconds = by_identity(cards, "SIM-0001").get("stateSeconds", -1)
            check("its stateSeconds say how long it has been silent",
                  0.5 <= seconds <= client.seconds() - 1.0, f"{seconds} s at {client.seconds():.1f} s")
        client.sleep_until(8.5)

        def reading(cards):
            card = by_identity(cards, "SIM-0001")
            return card is not None and card.get("state") == "reading"
        cards, held = client.wait_until(reading, 11)
        check("the card reads again after its silence", held, short(cards))
        check("a card, once", len(cards) == 1, short(cards))
    finally:
        panel.stop()


def killed_reader(tool, record_dir):
    """One card whose reader is killed at 2 s."""
    panel, client = panel_for(tool, record_dir, 1)
    try:
        client.sleep_until(2)
        readers = readers_of(panel.process.pid)
        if not check("the panel reads its card through a reader process", len(readers) == 1, readers):
            return
        os.kill(readers[0], 9)
        killed = client.seconds()

        def restarting(cards):
            card = by_identity(cards, "SIM-0001")
            return card is not None and (card.get("state") == "restarting" or "reader" in str(card.get("stateText", "")))
        cards, held = client.wait_until(restarting, killed + 2, every=0.02)
        check("a killed reader: the card is restarting, or its state names the reader", held, short(cards))

        def reading(cards):
            card = by_identity(cards, "SIM-0001")
            return card is not None and card.get("state") == "reading"
        cards, held = client.wait_until(reading, killed + 5)
        check("the card reads again after its reader was started again", held, short(cards))
        again = readers_of(panel.process.pid)
        check("a new reader runs", len(again) == 1 and again[0] != readers[0], again)
    finally:
        panel.stop()


def recording_rows(path, form):
    """A recording's rows as dicts (block, elapsed_s, card, gap_s), its
    summary lines left out."""
    rows = []
    if form == "json-lines":
        with open(path) as file:
            for line in file:
                row = json.loads(line)
                if "summary" not in row:
                    rows.append(row)
        return rows
    with open(path, newline="") as file:
        reader = csv.reader(file)
        header = next(reader)
        for fields in reader:
            rows.append(dict(zip(header, fields)))
    return rows


def page_recording(tool, record_dir, form):
    """One card unplugged at 3 s for good; the page records it from 1 s to
    5 s."""
    panel, client = panel_for(tool, record_dir, 1, "0:unplug@3+30")
    name = f"unplugged-{form}.{'jsonl' if form == 'json-lines' else 'csv'}"
    try:
        client.sleep_until(1)
        status, answer = client.json("POST", "/api/record/start", f"name={name}&format={form}")
        check(f"{form}: a recording starts", status == 200, f"{status} {answer}")
        client.sleep_until(5)
        status, answer = client.json("POST", "/api/record/stop")
        check(f"{form}: the recording stops", status == 200, f"{status} {answer}")
        # A recording still writing its last rows shows in /api/state.
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and client.json("GET", "/api/state")[1].get("recording"):
            time.sleep(0.05)
    finally:
        panel.stop()
    rows = recording_rows(os.path.join(record_dir, name), form)
    if not check(f"{form}: the recording has rows", len(rows) > 2, len(rows)):
        return
    first = rows[0]
    check(f"{form}: the first row's elapsed_s is 0", float(first["elapsed_s"]) == 0.0,
          f"{first['elapsed_s']} (block {first['block']})")
    last = rows[-1]
    gap = last.get("gap_s")
    gap = float(gap) if gap not in (None, "") else None
    check(f"{form}: the recording ends with SIM-0001's gap row (block 0, gap_s about 2 s)",
          str(last["block"]) == "0" and last["card"] == "SIM-0001" and gap is not None and 1.0 <= gap <= 3.5,
          f"block {last['block']}, card {last['card']}, gap_s {last.get('gap_s')}")
    try:
        with open(os.path.join(record_dir, name + ".json")) as file:
            described = json.load(file)
    except (OSError, ValueError) as error:
        described = {"error": str(error)}
    check(f"{form}: a description beside it names the format, the card and the view's channels",
          described.get("format") == form and described.get("layout_version") == 1 and
          [c.get("identity") for c in described.get("cards", [])] == ["SIM-0001"] and
          len(described.get("channels", [])) == 8 and described.get("start_utc_us", 0) > 0,
          described)


def heavy_views(tool, record_dir):
    """Two cards recorded from the page while 12 requests at a time ask
    for the 60 s window of one of them."""
    panel, client = panel_for(tool, record_dir, 2)
    name = "heavy.csv"
    asked = 0
    try:
        status, answer = client.json("POST", "/api/settings", "window=60&channels=8")
        check("a window of 60 s", status == 200, f"{status} {answer}")
        client.sleep_until(0.5)
        status, answer = client.json("POST", "/api/record/start", f"name={name}&format=csv-wide")
        check("the recording starts", status == 200, f"{status} {answer}")
        client.sleep_until(5)
        until = client.seconds() + 5

        def ask():
            count = 0
            while client.seconds() < until:
                status, _ = client.request("GET", "/api/window.csv?card=SIM-0001", timeout=60)
                if status != 200:
                    raise AssertionError(f"window.csv: {status}")
                count += 1
            return count
        with concurrent.futures.ThreadPoolExecutor(12) as pool:
            asked = sum(pool.map(lambda _: ask(), range(12)))
        check("12 at a time asked for the window", asked >= 12, asked)
        client.sleep_until(until + 0.5)
        client.json("POST", "/api/record/stop")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and client.json("GET", "/api/state")[1].get("recording"):
            time.sleep(0.05)
    finally:
        panel.stop()
    values = {}
    gaps = []
    with open(os.path.join(record_dir, name), newline="") as file:
        reader = csv.reader(file)
        header = next(reader)
        at = {field: i for i, field in enumerate(header)}
        for fields in reader:
            card = fields[at["card"]]
            if fields[at["block"]] == "0":
                gaps.append((card, fields[at["gap_s"]]))
                continue
            first = at["value_0"]
            values.setdefault(card, []).extend(
                int(v) for v in fields[first:first + int(fields[at["positions"]])] if v != "")
    check("no gap row", not gaps, gaps)
    for card in ("SIM-0001", "SIM-0002"):
        try:
            frames = check_stream(values.get(card, []))
        except AssertionError as error:
            check(f"{card}: every frame once and in order while the page asked {asked} heavy views", False,
                  error)
            continue
        # The recording ran about 10 s: ten thousand frames, less the
        # marker reports.
        check(f"{card}: every frame once and in order while the page asked {asked} heavy views",
              frames >= 9000, f"{frames} frames")


def main(tool):
    record_dir = tempfile.mkdtemp(prefix="vorlan-panel-run-events-")
    side_by_side = [
        (replugged_commands, ()),
        (silent_card, ()),
        (killed_reader, ()),
        (page_recording, ("csv-wide",)),
        (page_recording, ("csv-long",)),
        (page_recording, ("json-lines",)),
    ]

    def run(scenario, extra):
        try:
            scenario(tool, record_dir, *extra)
        except Exception as error:  # a scenario that breaks off is a failure, named
            check(f"{scenario.__name__}{extra} ran to its end", False, repr(error))
    with concurrent.futures.ThreadPoolExecutor(len(side_by_side)) as pool:
        list(pool.map(lambda item: run(*item), side_by_side))
    run(heavy_views, ())
    if failures:
        print(f"{len(failures)} failed")
        return 1
    print("cards by identity, their states while they happen, page recordings whole")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
