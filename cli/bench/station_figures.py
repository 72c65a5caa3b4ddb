#!/usr/bin/env python3
"""The stations' figures: a measurement, not a test.

usage: station_figures.py VORLAN steady STATIONS CARDS SECONDS
       station_figures.py VORLAN outage STATIONS CARDS SECONDS DOWN
       station_figures.py VORLAN cluster CARDS SECONDS

steady: STATIONS stations of CARDS simulated cards (1000 reports/s each)
  with --data through one mosquitto for SECONDS: each station's CPU beyond
  its readers, the collector's, the time from a block's return to the
  collector's write (the collector's own figures), and every block in the
  collector's files.
outage: the same with mosquitto down for DOWN seconds in the middle: the
  stations' files whole, the collector's missing blocks exactly those the
  stations name as not published (BACKLOG=SECONDS: the stations' --backlog).
cluster: one station on a three-node NATS cluster, the collector killed for
  10 s and the station's node killed: no block missing.
"""

import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import brokers  # noqa: E402
import station_test  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def fleet(folder, broker, stations, cards, seconds, down=None):
    users = {f"s{i}": f"p{i}" for i in range(stations)}
    users["collector"] = "pc"
    out = os.path.join(folder, "collected")
    os.mkdir(out)
    events_path = os.path.join(folder, "events.txt")
    events_log = open(events_path, "wb")
    collector = station_test.Tool("collector", ["collect", "--broker", broker.url, "--out", out,
                                                "--client-id", "bench"], folder, "collector",
                                  "pc")
    collector.wait_for("connected to", 10)
    watcher = station_test.watch(broker.url, "vorlan/+/+/events", events_log, "collector", "pc")
    tools = []
    for i in range(stations):
        d = os.path.join(folder, f"s{i}")
        os.mkdir(d)
        backlog = ["--backlog", os.environ["BACKLOG"]] if "BACKLOG" in os.environ else []
        tools.append((d, station_test.Tool(f"s{i}", [
            "station", "--broker", broker.url, "--name", f"s{i}", "--record-dir", d,
            "--data"] + backlog, folder, f"s{i}", f"p{i}", cards)))
    for _, tool in tools:
        tool.wait_for("connected to", 15)
    time.sleep(3)
    start = time.monotonic()
    before = [cpu_seconds(t.process.pid) for _, t in tools]
    collector_before = cpu_seconds(collector.process.pid)
    if down is None:
        time.sleep(seconds)
    else:
        time.sleep((seconds - down) / 2)
        broker.stop()
        time.sleep(down)
        broker.start()
        time.sleep((seconds - down) / 2)
        watcher.kill()
        watcher = station_test.watch(broker.url, "vorlan/+/+/events", events_log, "collector", "pc")
    took = time.monotonic() - start
    used = [cpu_seconds(t.process.pid) - b for (_, t), b in zip(tools, before)]
    collector_used = cpu_seconds(collector.process.pid) - collector_before
    for _, tool in tools:
        tool.stop()
    time.sleep(2)
    collector.stop()
    watcher.kill()
    events_log.close()
    print(f"{stations} stations of {cards} cards, {took:.0f} s"
          + (f", the broker down {down} s" if down else ""))
    print("station CPU beyond reading, % of a core: "
          + ", ".join(f"{100 * u / took:.2f}" for u in used)
          + f" (most {100 * max(used) / took:.2f})")
    print(f"collector CPU: {collector_used:.1f} s, {100 * collector_used / took:.2f} % of a core")
    latency = re.findall(r"return to the collector: .*", collector.text())
    print("collector: " + (latency[-1] if latency else "(no latency line)"))
    events = station_test.read_events(events_path)
    for i, (d, tool) in enumerate(tools):
        missing = re.findall(r"frames missing (\d+)", tool.text())
        for card, lacking, named in station_test.compare(f"s{i}", d, out, events):
            print(f"s{i}/{card}: collector lacks {len(lacking)} blocks, station named "
                  f"{len(named)} unpublished, all named: {set(lacking) <= named}; "
                  f"station's own frames missing: {missing}")


def main():
    station_test.VORLAN = sys.argv[1]
    mode = sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        if mode in ("steady", "outage"):
            stations, cards, seconds = int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
            down = float(sys.argv[6]) if mode == "outage" else None
            users = {f"s{i}": f"p{i}" for i in range(stations)}
            users["collector"] = "pc"
            with brokers.Mosquitto(folder, users=users, persistence=True) as broker:
                fleet(folder, broker, stations, cards, seconds, down)
        else:
            cards, seconds = int(sys.argv[3]), float(sys.argv[4])
            station_test.nats_scenario(folder, cards, seconds, strict=True)
    print("checks failed: " + (", ".join(station_test.FAILURES) or "none"))


if __name__ == "__main__":
    main()
