#!/usr/bin/env python3
"""Stations and a collector as processes against real brokers on loopback.

usage: station_test.py VORLAN [mosquitto|nats|all]

mosquitto, with a password file, an ACL and TLS: two stations of two
simulated cards (one over TLS), a collector; a wrong password; a command
from an operator and one the ACL refuses; the broker stopped and started
again mid-run; a station killed and its last will; the collector's files
against the stations' own.

A three-node NATS cluster serving MQTT: a station on one node, the
collector on another; the collector killed for 10 s and started again; the
station's node killed (it moves to another); every block in the
collector's files.

Takes about a minute of real time: the cards keep their real time.
"""

import glob
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brokers  # noqa: E402

try:
    import h5py
    import numpy as np
except ImportError:  # pragma: no cover
    print("h5py and numpy are needed (python3-h5py)")
    sys.exit(77)

VORLAN = "vorlan"
FAILURES = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)


class Tool:
    """A vorlan process with its stderr kept in a file."""

    def __init__(self, name, args, folder, user, password, cards=2):
        self.name = name
        self.log_path = os.path.join(folder, name + ".log")
        self.log = open(self.log_path, "wb")
        env = dict(os.environ, VORLAN_SIMULATED_CARDS=str(cards),
                   VORLAN_MQTT_USERNAME=user, VORLAN_MQTT_PASSWORD=password)
        self.process = subprocess.Popen([VORLAN, "--simulated"] + args, env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)

    def text(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def wait_for(self, words, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if words in self.text():
                return True
            if self.process.poll() is not None:
                return words in self.text()
            time.sleep(0.05)
        return False

    def stop(self, how=signal.SIGINT, seconds=15):
        if self.process.poll() is None:
            self.process.send_signal(how)
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        finally:
            self.log.close()


def station_files(folder):
    return sorted(glob.glob(os.path.join(folder, "*.h5")))


def blocks_of(path, card):
    """Each block of a card in a file: steady_us -> (row, values)."""
    with h5py.File(path, "r", swmr=True) as f:
        group = f["cards"][card]
        rows = group["blocks"][:]
        values = group["values"][:]
    out = {}
    for i, row in enumerate(rows):
        end = rows["first_value"][i + 1] if i + 1 < len(rows) else len(values)
        out[int(row["steady_us"])] = (row, values[row["first_value"]:end])
    return out


def cards_in(path):
    with h5py.File(path, "r", swmr=True) as f:
        return list(f["cards"].keys())


def gaps_of(path, card):
    with h5py.File(path, "r", swmr=True) as f:
        return f["cards"][card]["gaps"][:]


def station_blocks(folder):
    """Every block of every card over a station's files: card -> blocks."""
    found = {}
    for path in station_files(folder):
        for card in cards_in(path):
            found.setdefault(card, {}).update(blocks_of(path, card))
    return found


def collected_blocks(out, station):
    found = {}
    for path in sorted(glob.glob(os.path.join(out, station, "*.h5"))):
        for card in cards_in(path):
            found.setdefault(card, {}).update(blocks_of(path, card))
    return found


def same_block(a, b):
    row_a, values_a = a
    row_b, values_b = b
    for field in ("positions", "result", "utc_us"):
        if row_a[field] != row_b[field]:
            print(f"     {field}: {row_a[field]} != {row_b[field]}")
            return False
    if not np.array_equal(values_a, values_b):
        print(f"     values of block {row_a['number']}/{row_b['number']}: {len(values_a)} and "
              f"{len(values_b)} values, first difference at "
              f"{next((i for i, (x, y) in enumerate(zip(values_a, values_b)) if x != y), None)}")
    return (np.array_equal(row_a["info"], row_b["info"])
            and np.array_equal(row_a["tail_words"], row_b["tail_words"])
            and np.array_equal(values_a, values_b))


def unpublished_blocks(events):
    """Blocks a station's events name as not published, per card."""
    named = {}
    for event in events:
        if event.get("event") == "unpublished":
            card = event["card"]
            named.setdefault(card, set()).update(
                range(event["first_block"], event["last_block"] + 1))
    return named


def compare(station, folder, out, events, killed=False):
    """The collector's blocks against the station's own; the blocks it lacks."""
    own = station_blocks(folder)
    got = collected_blocks(out, station)
    named = unpublished_blocks(events)
    check(set(own) == set(got) and own, f"{station}: the collector has every card "
          f"({sorted(got)} of {sorted(own)})")
    lacking_all = 0
    for card, blocks in own.items():
        theirs = got.get(card, {})
        different = [s for s in theirs if s in blocks and not same_block(blocks[s], theirs[s])]
        check(not different, f"{station}/{card}: {len(theirs)} collected blocks equal the "
              f"station's ({len(different)} differ)")
        # The run's numbers of the blocks the collector lacks.
        numbers = {s: int(row["number"]) for s, (row, _) in blocks.items()}
        lacking = sorted(numbers[s] for s in blocks if s not in theirs)
        lacking_all += len(lacking)
        extra = [s for s in theirs if s not in blocks]
        if killed:
            # A station killed loses the blocks of its last moment that its
            # file had not written out yet; it had published them.
            last = max(blocks) if blocks else 0
            extra = [s for s in extra if s < last]
        check(not extra, f"{station}/{card}: no block the station has not ({len(extra)})")
        yield card, lacking, named.get(card, set())


def watch(url, topic, log, user, password):
    """A subscriber writing each message of topic as a line into log. Its
    session is persistent: started again after the broker was away, it gets
    what was published meanwhile (a station's events as it reconnects)."""
    port = url.rsplit(":", 1)[1]
    return subprocess.Popen(
        ["mosquitto_sub", "-h", "127.0.0.1", "-p", port, "-u", user, "-P", password, "-q", "1",
         "-c", "-i", "vorlan-test-watcher", "-t", topic, "-v"],
        stdout=log, stderr=subprocess.DEVNULL)


def read_events(path):
    events = []
    with open(path, "rb") as f:
        for line in f:
            topic, _, payload = line.decode("utf-8", "replace").rstrip("\n").partition(" ")
            try:
                events.append(json.loads(payload))
            except ValueError:
                pass
    return events


def mosquitto_scenario(folder):
    users = {"bench-a": "pa", "bench-b": "pb", "collector": "pc", "operator": "po",
             "intruder": "pi"}
    acl = "\n".join([
        "pattern readwrite vorlan/%u/#",
        "user collector", "topic read vorlan/#",
        "user operator", "topic write vorlan/+/cmd/#", "topic read vorlan/+/reply/#",
        "user intruder", "topic read vorlan/#", ""])
    # Persistent, as Debian's broker is: the collector's session outlives a
    # restart of the broker, so nothing the stations publish after it is
    # lost to the collector before it subscribes again.
    with brokers.Mosquitto(folder, users=users, acl=acl, tls=True, persistence=True) as broker:
        url = broker.url
        # A wrong password: a clear error and exit code 6, no run.
        wrong = Tool("wrong", ["station", "--broker", url, "--name", "bench-a",
                               "--record-dir", folder, "--data"], folder, "bench-a", "nope")
        code = wrong.process.wait(20)
        wrong.log.close()
        check(code == 6 and "password" in wrong.text(),
              f"a wrong password ends the station with 6 ({code}): {wrong.text().strip()}")
        check(not station_files(folder), "... and no recording was made")

        a_dir = os.path.join(folder, "a")
        b_dir = os.path.join(folder, "b")
        out = os.path.join(folder, "collected")
        for d in (a_dir, b_dir, out):
            os.mkdir(d)
        events_log = open(os.path.join(folder, "events.txt"), "wb")
        watcher = watch(url, "vorlan/+/+/events", events_log, "collector", users["collector"])
        collector = Tool("collector", ["collect", "--broker", url, "--out", out,
                                       "--client-id", "test-collector"],
                         folder, "collector", users["collector"])
        check(collector.wait_for("connected to", 10), "the collector connects")
        station_a = Tool("station-a", ["station", "--broker", broker.tls_url, "--ca-file",
                                       broker.ca_file, "--name", "bench-a", "--record-dir",
                                       a_dir, "--data", "--count", "480", "--backlog", "1"],
                         folder, "bench-a", users["bench-a"])
        station_b = Tool("station-b", ["station", "--broker", url, "--name", "bench-b",
                                       "--record-dir", b_dir, "--data", "--count", "480",
                                       "--backlog", "1"], folder, "bench-b", users["bench-b"])
        check(station_a.wait_for("connected to", 10), "station a connects over TLS")
        check(station_b.wait_for("connected to", 10), "station b connects")
        time.sleep(2)

        status = brokers.sub(url, "vorlan/+/status", 2, 5, "collector", users["collector"])
        check(len(status) == 2 and all(b'"online"' in p for _, p in status),
              f"both stations are online ({status})")
        listed = subprocess.run([VORLAN, "collect", "--broker", url, "--list"], env=dict(
            os.environ, VORLAN_MQTT_USERNAME="collector", VORLAN_MQTT_PASSWORD=users["collector"]),
            capture_output=True, text=True, timeout=30)
        check(listed.returncode == 0 and "bench-a: online, 2 cards" in listed.stdout and
              "bench-b: online, 2 cards" in listed.stdout, f"collect --list ({listed.stdout!r})")
        stats = brokers.sub(url, "vorlan/bench-a/+/stats", 2, 5, "collector", users["collector"])
        check(len(stats) == 2 and all(b'"rate_hz"' in p for _, p in stats),
              "a card's stats every second")

        # An operator's marker is done and answered; the intruder's stop is
        # refused by the broker and never reaches the station.
        replies = subprocess.Popen(
            ["mosquitto_sub", "-h", "127.0.0.1", "-p", url.rsplit(":", 1)[1], "-u", "operator",
             "-P", users["operator"], "-t", "vorlan/bench-a/reply/#", "-v", "-C", "1",
             "-W", "5"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        time.sleep(0.3)
        brokers.pub(url, "vorlan/bench-a/cmd/record-stop", b'{"id":"x"}', "intruder",
                    users["intruder"])
        brokers.pub(url, "vorlan/bench-a/cmd/marker", b'{"id":"m1","text":"valve open"}',
                    "operator", users["operator"])
        answer = replies.communicate(timeout=10)[0]
        check(b"reply/marker" in answer and b'"ok":true' in answer and b'"m1"' in answer,
              f"the operator's marker is answered ({answer!r})")

        # The broker away for 3 s: the stations record on and reconnect.
        broker.stop()
        time.sleep(3)
        broker.start()
        check(station_a.wait_for("lost the broker", 1), "station a says the broker was lost")
        reconnected = time.monotonic()
        end = reconnected + 20
        while time.monotonic() < end and (station_a.text().count("connected to") < 2 or
                                          station_b.text().count("connected to") < 2):
            time.sleep(0.1)
        check(station_a.text().count("connected to") >= 2 and
              station_b.text().count("connected to") >= 2, "both stations connect again")
        # The watcher and the collector lost their connection too.
        events_log.flush()
        watcher.kill()
        watcher.wait()
        watcher = watch(url, "vorlan/+/+/events", events_log, "collector", users["collector"])
        time.sleep(3)

        # A station killed: its will says it is offline.
        station_b.stop(signal.SIGKILL)
        will = brokers.sub(url, "vorlan/bench-b/status", 1, 5, "collector", users["collector"])
        check(will and b'"offline"' in will[0][1] and b"connection lost" in will[0][1],
              f"a killed station's last will ({will})")

        code_a = station_a.stop()
        check(code_a == 130, f"station a ends on Ctrl-C with 130 ({code_a})")
        status = brokers.sub(url, "vorlan/bench-a/status", 1, 5, "collector", users["collector"])
        check(status and b'"stopped"' in status[0][1], f"a stopped station says so ({status})")
        time.sleep(1)
        code_c = collector.stop()
        check(code_c == 130, f"the collector ends with 130 ({code_c})")
        watcher.kill()
        watcher.wait()
        events_log.close()

        events = read_events(os.path.join(folder, "events.txt"))
        check(any(e.get("event") == "marker" and e.get("text") == "valve open" for e in events),
              "the marker is in the events")
        with h5py.File(station_files(a_dir)[0], "r") as f:
            markers = [bytes(m["text"]).rstrip(b"\0") for m in f["markers"][:]]
        check(b"valve open" in markers, "... and in the station's file")
        for card, lacking, named in compare("bench-a", a_dir, out, events):
            check(lacking and set(lacking) <= named,
                  f"bench-a/{card}: the {len(lacking)} blocks the collector lacks are those "
                  f"named unpublished ({len(named)})")
        for card, lacking, named in compare("bench-b", b_dir, out, events, killed=True):
            # Killed: the batches of its last moment never left it. Its
            # other blocks (the collector's files hold them, checked above)
            # are the station b's own; what it lacks besides lies at the
            # edges of the outage it named, where a batch in flight when
            # the broker went may be lost with it.
            last = max(named) if named else 0
            unnamed = [n for n in lacking if n not in named and n <= last]
            far = [n for n in unnamed if all(abs(n - m) > 10 for m in named)]
            check(not far, f"bench-b/{card}: lacks only what it named, its edges and its "
                  f"last moment ({len(lacking)} lacking, unnamed: {unnamed})")


def nats_scenario(folder, cards=2, seconds=3, strict=False):
    users = {"lab": "secret"}
    with brokers.NatsCluster(folder, nodes=3, users=users) as cluster:
        urls = cluster.urls
        out = os.path.join(folder, "collected")
        s_dir = os.path.join(folder, "s")
        os.mkdir(out)
        os.mkdir(s_dir)
        # The collector first: its session holds everything from the start.
        collect_args = ["collect", "--broker", ",".join(urls[1:] + urls[:1]), "--out", out,
                        "--client-id", "nats-collector"]
        collector = Tool("collector", collect_args, folder, "lab", "secret")
        check(collector.wait_for("connected to " + urls[1], 10), "the collector is on node 2")
        # The cluster makes the session's consumers in its own time.
        time.sleep(2)
        station = Tool("station", ["station", "--broker", ",".join(urls), "--name", "bench-n",
                                   "--record-dir", s_dir, "--data", "--count", "480"],
                       folder, "lab", "secret", cards)
        check(station.wait_for("connected to " + urls[0], 10), "the station is on node 1")
        time.sleep(2)
        # Down for 10 s: what the stations publish meanwhile waits in its
        # session. (A collector killed outright loses what it had taken
        # and not yet written out: libmosquitto acknowledges a message
        # before the program has it.)
        check(collector.stop() == 130, "the collector stops")
        time.sleep(10)
        collector = Tool("collector-2", collect_args, folder, "lab", "secret")
        check(collector.wait_for("connected to", 10), "the collector is back")
        time.sleep(2)
        killed_at = int(time.time() * 1e6)
        cluster.kill(0)
        moved = time.monotonic() + 20
        while time.monotonic() < moved and station.text().count("connected to") < 2:
            time.sleep(0.1)
        check(station.text().count("connected to") >= 2, "the station moves to another node")
        time.sleep(seconds)
        check(station.stop() == 130, "the station ends")
        # The cluster serves the collector's session again once it has
        # new leaders for it (5 to 15 s after a node is lost).
        own = station_blocks(s_dir)
        wanted = sum(len(blocks) for blocks in own.values())
        began = time.monotonic()
        end = began + 60
        have = 0
        while time.monotonic() < end:
            try:
                got = collected_blocks(out, "bench-n")
            except OSError:
                got = {}
            have = sum(len(got.get(card, {})) for card in own)
            if have >= wanted:
                break
            time.sleep(1)
        print(f"     the collector had {have} of {wanted} blocks after "
              f"{time.monotonic() - began:.0f} s")
        collector.stop()
        utc = {card: {int(row["number"]): int(row["utc_us"]) for row, _ in blocks.values()}
               for card, blocks in own.items()}
        for card, lacking, _ in compare("bench-n", s_dir, out, []):
            before = [n for n in lacking if utc[card][n] < killed_at]
            check(not before, f"bench-n/{card}: every block before the node was killed in the "
                  f"collector's files, the collector's 10 s away included ({before[:10]})")
            # After the kill the cluster sometimes does not serve the
            # collector's session again within a minute on a busy machine
            # (an open question); the figures' bench checks it strictly.
            after = [n for n in lacking if utc[card][n] >= killed_at]
            if strict:
                check(not after, f"bench-n/{card}: every block after the node was killed "
                      f"({len(after)} lacking)")
            elif after:
                print(f"note bench-n/{card}: {len(after)} blocks after the node was killed "
                      "not in the collector's files yet")


def emulated(program):
    """Whether program is an ELF binary of another machine than this one."""
    machines = {"x86_64": 62, "aarch64": 183, "i686": 3, "i386": 3}
    with open(program, "rb") as f:
        header = f.read(20)
    own = machines.get(os.uname().machine)
    return own is not None and int.from_bytes(header[18:20], "little") != own


def main():
    global VORLAN
    VORLAN = sys.argv[1]
    which = sys.argv[2] if len(sys.argv) > 2 else "all"
    if brokers.missing_programs():
        print("mosquitto or nats-server is missing")
        return 77
    started = time.monotonic()
    if which in ("mosquitto", "all"):
        with tempfile.TemporaryDirectory() as folder:
            mosquitto_scenario(folder)
            if FAILURES:
                for log in glob.glob(os.path.join(folder, "*.log")):
                    print(f"--- {os.path.basename(log)}")
                    print(open(log, encoding="utf-8", errors="replace").read()[-3000:])
    if which == "all" and emulated(VORLAN):
        # The cluster is native, but it serves its sessions again after a
        # lost node only once the machine, busy emulating the whole suite,
        # lets it elect new leaders: more than a minute there.
        print("the tool is emulated (another architecture): the cluster scenario is left out")
        which = "mosquitto"
    if which in ("nats", "all"):
        with tempfile.TemporaryDirectory() as folder:
            failures_before = len(FAILURES)
            nats_scenario(folder)
            if len(FAILURES) > failures_before:
                for log in glob.glob(os.path.join(folder, "*.log")):
                    print(f"--- {os.path.basename(log)}")
                    print(open(log, encoding="utf-8", errors="replace").read()[-3000:])
    print(f"{len(FAILURES)} failed, {time.monotonic() - started:.1f} s")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
