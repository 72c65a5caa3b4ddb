"""The tool built with sanitizers, run as a user runs it on simulated cards
that fail in every way the simulated card library offers; its readers are
the tool started again, sanitized too. Any sanitizer report of the tool or
of a reader fails the run (sanitizer_watch.py).

  record FORMAT [CARDS]  `record` of CARDS cards (default 6) with every
                         fault, 4 s; `read` of a card whose reads fail for
                         a while and whose reports are partly bad; Ctrl-C
                         inside a run of two cards; output to a pipe that
                         closes, and to a full disk
  commands               list, sensor, param, raw write and raw read on a
                         healthy card and on cards whose writes fail, whose
                         reads fail, that are unplugged, that are silent

The cards keep real time (a few seconds a run); every run has a time
limit.

usage: sanitized_tool.py TOOL record FORMAT [CARDS] | TOOL commands"""
import csv
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sanitizer_watch import Watch  # noqa: E402

# Card i of the simulated library at load; each fault starts after the
# run's cards are open (the tool's search takes about 1 s at its start).
RECORD_FAULTS = {
    1: "silent@1.5+1",
    2: "unplug@1+1",
    3: "readfail@1.5+0.8;3:writefail@0+60",
    4: "badcrc=7",
    5: "unlisted=11",
}
PARAM_DATA = "0102030405060708090a0b0c0d0e"
RAW_DATA = "0102030405060708090a0b0c0d0e0f10"


class Runs:
    """Runs of the tool in one folder, and their verdicts."""

    def __init__(self, tool, output_format=None):
        self.tool = tool
        self.format = output_format
        self.work = tempfile.mkdtemp(prefix="vorlan-sanitized-")
        self.watch = Watch(self.work)
        self.failures = []
        self.stderr = ""  # the last run's

    def check(self, what, condition):
        print(("ok   " if condition else "FAIL ") + what)
        if not condition:
            self.failures.append(what)
            print("     stderr: " + self.stderr.strip()[-600:].replace("\n", "\n     "))

    def run(self, what, arguments, cards=1, faults="", interrupt_after=None, timeout=60,
            shell_tail=None):
        """Runs the tool; returns its exit code, or None when a sanitizer
        reported (the run's other checks are then moot). shell_tail: a
        command the tool's output is piped into (its own exit is ignored)."""
        environment = dict(os.environ)
        environment.update(self.watch.env)
        environment.update({"VORLAN_SIMULATED_CARDS": str(cards), "VORLAN_SIMULATED_CLOCK": "real",
                            "VORLAN_SIMULATED_FAULTS": faults})
        stderr_path = os.path.join(self.work, "stderr")
        command = [self.tool, "--simulated", *arguments]
        started = time.monotonic()
        with open(stderr_path, "w") as stderr:
            if shell_tail:
                line = f"{shlex.join(command)} | {shell_tail}; exit ${{PIPESTATUS[0]}}"
                command = ["bash", "-c", line]
            process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=stderr, env=environment,
                                       start_new_session=True)
            try:
                if interrupt_after is not None:
                    time.sleep(interrupt_after)
                    process.send_signal(signal.SIGINT)
                code = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                code = "timeout"
        with open(stderr_path, errors="replace") as stderr:
            text = self.stderr = stderr.read()
        reports = self.watch.reports(text)
        seconds = time.monotonic() - started
        if reports:
            self.check(f"{what}: no sanitizer report", False)
            print("\n\n".join(reports))
            self.watch.clear()
            return None
        self.check(f"{what}: no sanitizer report, in time ({seconds:.1f} s)", code != "timeout")
        return None if code == "timeout" else code

    def finish(self):
        shutil.rmtree(self.work, ignore_errors=True)
        if self.failures:
            print(f"{len(self.failures)} failed")
            return 1
        return 0


def blocks_of(path, output_format):
    """Each block or gap row of a recording, in order, as (card, block,
    gap_s, result); csv-long's rows of one block count once, and have no
    result (None)."""
    found = []
    with open(path, newline="") as recording:
        if output_format == "json-lines":
            for line in recording:
                row = json.loads(line)
                if "summary" in row:  # the cards' figures at the end
                    continue
                found.append((row["card"], row["block"], row.get("gap_s"), row.get("result")))
            return found
        for row in csv.DictReader(recording):
            entry = (row["card"], int(row["block"]), float(row["gap_s"]) if row["gap_s"] else None,
                     int(row["result"]) if row.get("result") else None)
            if output_format == "csv-long" and found and found[-1] == entry and entry[1] != 0:
                continue
            found.append(entry)
    return found


def record_runs(runs, cards):
    output_format = runs.format
    faults = ";".join(f"{card}:{fault}" for card, fault in RECORD_FAULTS.items() if card < cards)
    slots = [argument for slot in range(cards) for argument in ("-s", str(slot))]

    path = os.path.join(runs.work, "faults.out")
    code = runs.run(f"record {cards} cards with faults, {output_format}",
                    ["record", *slots, "-d", "4", "-f", output_format, "-o", path], cards, faults)
    if code is not None:
        runs.check("  exit code 0", code == 0)
        blocks = blocks_of(path, output_format)
        names = {card for card, _, _, _ in blocks}
        runs.check("  every card has rows", names == {f"SIM-{n:04d}" for n in range(1, cards + 1)})
        if cards > 2:
            unplugged = [(block, gap) for card, block, gap, _ in blocks if card == "SIM-0003"]
            gap_at = next((i for i, (block, gap) in enumerate(unplugged) if block == 0), None)
            runs.check("  the unplugged card has a gap row and blocks after it",
                       gap_at is not None and unplugged[gap_at][1] > 0 and
                       any(block > 0 for block, _ in unplugged[gap_at + 1:]))
        if cards > 3 and output_format != "csv-long":
            runs.check("  the card whose reads fail has a block of result 255",
                       ("SIM-0004", 255) in {(card, result) for card, _, _, result in blocks})

    path = os.path.join(runs.work, "read.out")
    code = runs.run(f"read of a card whose reads fail, {output_format}",
                    ["read", "--blocks", "40", "-f", output_format, "-o", path], 1,
                    "0:readfail@1.2+0.3;0:badcrc=5")
    if code is not None:
        runs.check("  exit code 0", code == 0)
        runs.check("  40 blocks", len(blocks_of(path, output_format)) == 40)
        if output_format != "csv-long":
            runs.check("  a block of failed reads (result 255)",
                       255 in {result for _, _, _, result in blocks_of(path, output_format)})

    path = os.path.join(runs.work, "stopped.out")
    code = runs.run(f"Ctrl-C inside a run of two cards, {output_format}",
                    ["record", "-s", "0", "-s", "1", "--count", "20480", "-f", output_format, "-o", path],
                    2, "", interrupt_after=2.5)
    if code is not None:
        runs.check("  exit code 130", code == 130)
        runs.check("  whole rows of both cards",
                   {card for card, _, _, _ in blocks_of(path, output_format)} == {"SIM-0001", "SIM-0002"})

    runs.run(f"record into a pipe that closes, {output_format}",
             ["record", "-s", "0", "-s", "1", "-f", output_format], 2, "", shell_tail="head -c 20000",
             timeout=30)
    code = runs.run(f"record onto a full disk, {output_format}",
                    ["record", "-s", "0", "-s", "1", "-f", output_format, "-o", "/dev/full"], 2, "",
                    timeout=30)
    if code is not None:
        runs.check("  exit code 5", code == 5)


def command_runs(runs):
    healthy = [
        (["list"], 0), (["sensor"], 0), (["sensor", "--raw"], 0), (["param", "0x05", PARAM_DATA], 0),
        (["raw", "write", RAW_DATA], 0), (["raw", "read"], 0),
    ]
    for arguments, expected in healthy:
        code = runs.run(" ".join(arguments) + " on a healthy card", arguments)
        if code is not None:
            runs.check(f"  exit code {expected}", code == expected)
    failing = [
        ("0:writefail@0+60", ["param", "0x05", PARAM_DATA], 1),
        ("0:writefail@0+60", ["raw", "write", RAW_DATA], 1),
        ("0:readfail@0+60", ["raw", "read"], 1),
        ("0:readfail@0+60", ["sensor"], 1),
        ("0:silent@0+60", ["sensor", "--tries", "3"], 1),
        ("0:unplug@0+60", ["param", "0x05", PARAM_DATA], 3),
        ("0:unplug@0+60", ["raw", "read"], 3),
        ("0:badcrc=2;0:unlisted=3", ["raw", "read"], None),
    ]
    for faults, arguments, expected in failing:
        code = runs.run(" ".join(arguments) + f" with {faults}", arguments, 1, faults)
        if code is not None and expected is not None:
            runs.check(f"  exit code {expected}", code == expected)
    code = runs.run("list with a card unplugged", ["list"], 3, "1:unplug@0+60")
    if code is not None:
        runs.check("  exit code 0", code == 0)


def main(arguments):
    if len(arguments) >= 3 and arguments[1] == "record":
        runs = Runs(arguments[0], arguments[2])
        record_runs(runs, int(arguments[3]) if len(arguments) > 3 else 6)
    elif len(arguments) == 2 and arguments[1] == "commands":
        runs = Runs(arguments[0])
        command_runs(runs)
    else:
        print(__doc__)
        return 2
    return runs.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
