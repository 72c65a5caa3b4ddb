"""The broker fixtures of the station tests, tried on their own: mosquitto
with TLS, two users and an ACL, stopped and started on its ports; a NATS
cluster of three nodes keeping a persistent session's QoS 1 messages, also
across a killed node. About 25 s. Exits 77 (skipped) when mosquitto,
nats-server or their clients are missing."""

import sys
import tempfile
import time
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import brokers  # noqa: E402

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def mosquitto_part(folder):
    users = {"bench-a": "pw-a", "reader": "pw-r"}
    acl = ("user bench-a\n"
           "topic write vorlan/bench-a/#\n"
           "topic read vorlan/bench-a/cmd/#\n"
           "\n"
           "user reader\n"
           "topic read vorlan/#\n")
    with brokers.Mosquitto(folder, users=users, acl=acl, tls=True) as broker:
        ca = broker.ca_file
        payload = bytes(range(256)) + b"\n \x00"
        with brokers.Subscriber(broker.tls_url, "vorlan/#", count=1, timeout=5,
                                user="reader", password="pw-r", ca=ca, qos=1) as got:
            check(got.ready(), "a subscriber over TLS is subscribed")
            brokers.pub(broker.tls_url, "vorlan/bench-a/c0/data", payload, "bench-a", "pw-a",
                        ca=ca, qos=1)
            messages = got.wait(timeout=5)
        check(messages == [("vorlan/bench-a/c0/data", payload)],
              f"a binary QoS 1 message over TLS arrives whole: {messages!r:.120}")

        plain = brokers.sub(broker.url, "vorlan/#", 1, 1, "reader", "pw-r")
        check(plain == [], "the plain listener serves the same users (nothing retained)")

        refused = brokers.pub(broker.url, "vorlan/bench-a/x", "1", "bench-a", "wrong",
                              check=False)
        check(refused.returncode != 0 and "not authorised" in refused.stderr,
              f"a wrong password is refused: {refused}")

        other = brokers.pub(broker.tls_url, "vorlan/bench-a/x", "1", "bench-a", "pw-a",
                            ca=broker.certificates.other_ca_file, check=False)
        check(other.returncode != 0, f"a CA that did not sign the broker is refused: {other}")

        # The ACL: mosquitto drops a publish it refuses without a word
        # (QoS 0), so a subscriber shows that nothing arrives. The broker
        # handles the two in turn: once the second came, the first would
        # have come before it.
        with brokers.Subscriber(broker.url, "vorlan/#", user="reader",
                                password="pw-r") as watch:
            check(watch.ready(), "a subscriber on the plain listener is subscribed")
            brokers.pub(broker.url, "vorlan/bench-b/stats", "not yours", "bench-a", "pw-a")
            brokers.pub(broker.url, "vorlan/bench-a/stats", "yours", "bench-a", "pw-a")
            watch.wait_for(lambda got: any(p == b"yours" for _, p in got), 5)
            seen = watch.stop()
        check(seen == [("vorlan/bench-a/stats", b"yours")],
              f"the ACL lets bench-a publish only under its own name: {seen}")

        port = broker.port
        broker.stop()
        check(not brokers._accepts(port), "a stopped broker's port does not accept")
        down = brokers.pub(broker.url, "vorlan/bench-a/x", "1", "bench-a", "pw-a", check=False)
        check(down.returncode != 0, "a client cannot connect to a stopped broker")
        broker.start()
        check(broker.port == port and broker.url.endswith(f":{port}"),
              "start() after stop() listens on the same port")
        again = brokers.sub(broker.url, "vorlan/bench-a/cmd/#", 1, 1, "bench-a", "pw-a",
                            check=True)
        check(again == [], "the started broker takes clients again")


def nats_part(folder):
    users = {"station": "pw-s", "collector": "pw-c"}
    started = time.monotonic()
    with brokers.NatsCluster(folder, nodes=3, users=users) as cluster:
        print(f"     the cluster formed in {time.monotonic() - started:.1f} s", flush=True)
        n1, n2, n3 = cluster.urls
        session = f"collect-{uuid.uuid4().hex[:8]}"
        topic = "vorlan/bench-a/c0/events"

        def subscribe_once(url):
            s = brokers.Subscriber(url, "vorlan/#", user="collector", password="pw-c", qos=1,
                                   client_id=session, clean=False, exit_subscribed=True)
            s.wait(timeout=10)
            return s.returncode

        def collect(url, wanted):
            # Until every wanted payload came: a session whose node was
            # killed may take a few seconds to be served from another.
            with brokers.Subscriber(url, "vorlan/#", user="collector", password="pw-c", qos=1,
                                    client_id=session, clean=False) as s:
                s.wait_for(lambda got: set(wanted) <= {p for _, p in got}, 15)
                return s.stop()

        check(subscribe_once(n3) == 0, "a persistent session subscribes on node 3 and leaves")
        for i in range(3):
            brokers.pub(n1, topic, f"away {i}", "station", "pw-s", qos=1)
        got = collect(n3, [b"away 0", b"away 1", b"away 2"])
        check([p for _, p in got] == [b"away 0", b"away 1", b"away 2"],
              f"node 3 hands the session the QoS 1 messages sent to node 1 meanwhile: {got}")

        started = time.monotonic()
        cluster.kill(2, wait=True)
        print(f"     the other nodes served MQTT again {time.monotonic() - started:.1f} s "
              "after the kill", flush=True)
        for i in range(2):
            brokers.pub(n1, topic, f"failover {i}", "station", "pw-s", qos=1, retry_for=15)
        got = collect(n2, [b"failover 0", b"failover 1"])
        payloads = list(dict.fromkeys(p for _, p in got))  # a retried one may come twice
        check(payloads == [b"failover 0", b"failover 1"],
              f"with node 3 killed, node 2 hands the same session what came meanwhile: {got}")

        cluster.start(2)
        check(cluster.running(2), "a killed node starts again on its ports and joins")


def main():
    missing = brokers.missing_programs()
    if missing:
        print(f"skipped: not installed: {', '.join(missing)}")
        return 77
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="vorlan-brokers-") as folder:
        print("--- mosquitto", flush=True)
        mosquitto_part(Path(folder) / "mosquitto")
        print("--- NATS cluster", flush=True)
        nats_part(Path(folder) / "nats")
    print(f"{len(failures)} failures in {time.monotonic() - started:.1f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
