"""MQTT brokers for the station tests: Debian's mosquitto and a nats-server
cluster, started on free loopback ports in a folder of the test's, and the
command-line clients (mosquitto_sub, mosquitto_pub) to talk to them.

Python's standard library only. Every broker listens on 127.0.0.1, never on
the default port, and is stopped when the test leaves its `with` block, and
at the latest when the interpreter exits (also after a failure).

    with Mosquitto(tmp, users={"bench-a": "pw"}, tls=True) as broker:
        got = sub(broker.url, "vorlan/#", 1, 5, "bench-a", "pw")

The test passwords are given to the clients with -P: they are throwaway
passwords of a broker on loopback that lives as long as the test.
"""

import atexit
import json
import os
import shutil
import signal
import socket
import subprocess
import threading
import time
import urllib.request
from pathlib import Path

MOSQUITTO = "/usr/sbin/mosquitto"
NATS_SERVER = "/usr/sbin/nats-server"

# Every server process started here, ended at exit whatever happened.
_running = set()
_running_lock = threading.Lock()


def _track(process):
    with _running_lock:
        _running.add(process)


def _untrack(process):
    with _running_lock:
        _running.discard(process)


def _end(process, sig=signal.SIGTERM, wait=5.0):
    """Ends a server process (sig, then SIGKILL after wait seconds)."""
    if process is None:
        return
    if process.poll() is None:
        try:
            process.send_signal(sig)
            process.wait(timeout=wait)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        except ProcessLookupError:
            pass
    _untrack(process)


@atexit.register
def _end_all():
    with _running_lock:
        left = list(_running)
    for process in left:
        _end(process, signal.SIGKILL)


def missing_programs():
    """The programs these fixtures need that this machine lacks."""
    wanted = [MOSQUITTO, NATS_SERVER, "mosquitto_passwd", "mosquitto_sub", "mosquitto_pub",
              "openssl"]
    return [p for p in wanted if shutil.which(p) is None]


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _free_ports(count):
    # Held open together, so that the ports differ.
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            sockets.append(s)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def _accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def _wait_port(port, process, timeout, log=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"the broker ended (exit code {process.returncode}) before "
                               f"port {port} accepted{_log_tail(log)}")
        if _accepts(port):
            return
        time.sleep(0.02)
    raise RuntimeError(f"port {port} did not accept within {timeout} s{_log_tail(log)}")


def _log_tail(log):
    if log is None or not Path(log).exists():
        return ""
    lines = Path(log).read_text(errors="replace").splitlines()[-20:]
    return "; its log ends:\n" + "\n".join(lines)


def _run(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          **kwargs)


# --- certificates -----------------------------------------------------------

class Certificates:
    """The files make_ca writes."""

    def __init__(self, folder):
        folder = Path(folder)
        self.ca_file = str(folder / "ca.pem")
        self.ca_key = str(folder / "ca.key")
        self.server_cert = str(folder / "server.pem")
        self.server_key = str(folder / "server.key")
        self.other_ca_file = str(folder / "other-ca.pem")  # signs nothing of the broker's
        self.other_ca_key = str(folder / "other-ca.key")


def _ec_key(path):
    _run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
          "-out", path])


def _self_signed_ca(key, cert, name):
    _ec_key(key)
    _run(["openssl", "req", "-x509", "-new", "-key", key, "-sha256", "-days", "30",
          "-subj", f"/CN={name}", "-addext", "basicConstraints=critical,CA:TRUE",
          "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-out", cert])


def make_ca(folder):
    """A CA, a server certificate it signs (for IP 127.0.0.1 and localhost)
    with its key, and a second CA that signs nothing of the server's.
    Returns a Certificates of the paths."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    files = Certificates(folder)
    _self_signed_ca(files.ca_key, files.ca_file, "vorlan test CA")
    _self_signed_ca(files.other_ca_key, files.other_ca_file, "another test CA")
    _ec_key(files.server_key)
    request = str(folder / "server.csr")
    _run(["openssl", "req", "-new", "-key", files.server_key, "-subj", "/CN=localhost",
          "-out", request])
    extensions = folder / "server.ext"
    extensions.write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                          "basicConstraints=CA:FALSE\n"
                          "keyUsage=critical,digitalSignature\n"
                          "extendedKeyUsage=serverAuth\n")
    _run(["openssl", "x509", "-req", "-in", request, "-CA", files.ca_file, "-CAkey",
          files.ca_key, "-CAcreateserial", "-days", "30", "-sha256", "-extfile",
          str(extensions), "-out", files.server_cert])
    return files


# --- mosquitto --------------------------------------------------------------

class Mosquitto:
    """Debian's mosquitto on 127.0.0.1: a plain listener (url) and, with
    tls, a TLS one (tls_url) whose certificate ca_file signs. Only the given
    users get in (with none, anyone); acl is the text of an ACL file
    (mosquitto's format), or None for every user allowed everything. With
    persistence, the broker keeps its sessions and retained messages in
    the folder across stop() and start() (not across kill())."""

    def __init__(self, folder, users, acl=None, tls=False, start=True, persistence=False):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.users = dict(users)
        self.tls = tls
        self.port, self.tls_port = _free_ports(2)
        self.log_file = str(self.folder / "mosquitto.log")
        self.certificates = make_ca(self.folder / "certs") if tls else None
        self._process = None

        password_file = self.folder / "passwords"
        first = True
        for name, password in self.users.items():
            _run(["mosquitto_passwd"] + (["-c"] if first else []) +
                 ["-b", str(password_file), name, password])
            first = False
        lines = ["per_listener_settings false",
                 f"listener {self.port} 127.0.0.1"]
        if tls:
            lines += [f"listener {self.tls_port} 127.0.0.1",
                      f"cafile {self.certificates.ca_file}",
                      f"certfile {self.certificates.server_cert}",
                      f"keyfile {self.certificates.server_key}"]
        lines += ["allow_anonymous false" if self.users else "allow_anonymous true",
                  f"password_file {password_file}" if self.users else "",
                  "persistence true" if persistence else "persistence false",
                  # A collector away for a while has more waiting than
                  # the default 1000 messages of its session.
                  "max_queued_messages 100000",
                  f"persistence_location {self.folder}/" if persistence else "",
                  f"log_dest file {self.log_file}",
                  "log_type error", "log_type warning", "log_type notice",
                  "log_type information"]
        if acl is not None:
            acl_file = self.folder / "acl"
            acl_file.write_text(acl if acl.endswith("\n") else acl + "\n")
            lines.append(f"acl_file {acl_file}")
        if os.geteuid() == 0:
            # As root it would change to the user mosquitto, who cannot read
            # the test's folder.
            lines.append("user root")
        self.config = self.folder / "mosquitto.conf"
        self.config.write_text("\n".join(line for line in lines if line) + "\n")
        if start:
            self.start()

    @property
    def url(self):
        return f"mqtt://127.0.0.1:{self.port}"

    @property
    def tls_url(self):
        if not self.tls:
            raise RuntimeError("this broker has no TLS listener (tls=False)")
        return f"mqtts://127.0.0.1:{self.tls_port}"

    @property
    def ca_file(self):
        return self.certificates.ca_file if self.certificates else None

    @property
    def running(self):
        return self._process is not None and self._process.poll() is None

    def start(self, timeout=5.0):
        """Starts the broker (again, after stop or kill) on the same ports."""
        if self.running:
            return
        # A port a stopped broker held may be in TIME_WAIT; mosquitto sets
        # SO_REUSEADDR, so it binds again at once.
        with open(self.log_file, "a") as log:
            log.write(f"--- start at {time.time():.3f}\n")
        self._process = subprocess.Popen([MOSQUITTO, "-c", str(self.config)],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        _track(self._process)
        _wait_port(self.port, self._process, timeout, self.log_file)
        if self.tls:
            _wait_port(self.tls_port, self._process, timeout, self.log_file)

    def stop(self):
        """SIGTERM, and waits for it to end."""
        _end(self._process, signal.SIGTERM)
        self._process = None

    def kill(self):
        """SIGKILL: gone without a goodbye to its clients."""
        _end(self._process, signal.SIGKILL)
        self._process = None

    def log(self):
        return Path(self.log_file).read_text(errors="replace") if Path(self.log_file).exists() \
            else ""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# --- a NATS cluster ---------------------------------------------------------

class NatsCluster:
    """nats-server nodes on 127.0.0.1 that form one cluster with JetStream,
    each serving MQTT (urls, one mqtt:// per node). Only the given users
    get in. Nodes are numbered from 0."""

    def __init__(self, folder, nodes=3, users=None, start=True, timeout=20.0):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.users = dict(users or {})
        self.count = nodes
        ports = _free_ports(4 * nodes)
        self.client_ports = ports[0:nodes]
        self.route_ports = ports[nodes:2 * nodes]
        self.mqtt_ports = ports[2 * nodes:3 * nodes]
        self.http_ports = ports[3 * nodes:4 * nodes]
        self._processes = [None] * nodes
        self.configs = []
        routes = ", ".join(f'"nats-route://127.0.0.1:{p}"' for p in self.route_ports)
        users_text = ", ".join(
            f"{{ user: {json.dumps(name)}, password: {json.dumps(password)} }}"
            for name, password in self.users.items())
        for k in range(nodes):
            store = self.folder / f"n{k}" / "jetstream"
            store.mkdir(parents=True, exist_ok=True)
            text = (f"server_name: n{k}\n"
                    f"listen: 127.0.0.1:{self.client_ports[k]}\n"
                    f"http: 127.0.0.1:{self.http_ports[k]}\n"
                    f'jetstream {{ store_dir: "{store}" }}\n'
                    f"cluster {{ name: c1, listen: 127.0.0.1:{self.route_ports[k]}, "
                    f"routes: [{routes}] }}\n"
                    # A QoS 1 message in flight when its client went is
                    # sent again after ack_wait (30 s unless told): within
                    # the collector's wait for late blocks (5 s).
                    f'mqtt {{ listen: 127.0.0.1:{self.mqtt_ports[k]}, ack_wait: "2s" }}\n')
            if self.users:
                text += f"authorization {{ users: [ {users_text} ] }}\n"
            config = self.folder / f"n{k}.conf"
            config.write_text(text)
            self.configs.append(config)
        if start:
            self.start_all(timeout)

    @property
    def urls(self):
        return [f"mqtt://127.0.0.1:{p}" for p in self.mqtt_ports]

    @property
    def url(self):
        """Every node, as --broker takes them."""
        return ",".join(self.urls)

    def log_file(self, node):
        return str(self.folder / f"n{node}.log")

    def running(self, node):
        process = self._processes[node]
        return process is not None and process.poll() is None

    def _launch(self, node):
        if self.running(node):
            return
        with open(self.log_file(node), "a") as log:
            log.write(f"--- start at {time.time():.3f}\n")
        # nats-server writes its log to stderr.
        log = open(self.log_file(node), "ab")
        try:
            process = subprocess.Popen([NATS_SERVER, "-c", str(self.configs[node])],
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        finally:
            log.close()
        self._processes[node] = process
        _track(process)

    def _monitor(self, node, path):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.http_ports[node]}{path}",
                                    timeout=1.0) as answer:
            return json.loads(answer.read())

    def _node_ready(self, node, peers):
        """Routed to its peers, JetStream current with the meta leader."""
        try:
            routes = self._monitor(node, "/routez")
            if routes.get("num_routes", 0) < peers:
                return False
            jetstream = self._monitor(node, "/jsz")
            meta = jetstream.get("meta_cluster") or {}
            if not meta.get("leader"):
                return False
            health = self._monitor(node, "/healthz")
            return health.get("status") == "ok"
        except (OSError, ValueError):
            return False

    def wait_ready(self, timeout=20.0):
        """Waits until every running node takes MQTT clients, the nodes form
        one cluster with a JetStream meta leader, and a retained message
        sent to the first reaches the others (after a kill, the streams
        have new leaders: a few seconds)."""
        deadline = time.monotonic() + timeout
        up = [k for k in range(self.count) if self.running(k)]
        if not up:
            raise RuntimeError("no node of the NATS cluster runs")
        for k in up:
            _wait_port(self.mqtt_ports[k], self._processes[k],
                       max(0.1, deadline - time.monotonic()), self.log_file(k))
        while True:
            if all(self._node_ready(k, len(up) - 1) for k in up):
                break
            if time.monotonic() > deadline:
                raise RuntimeError(f"the NATS cluster did not form within {timeout} s"
                                   f"{_log_tail(self.log_file(up[0]))}")
            time.sleep(0.05)
        # MQTT on top: its streams are made at the first MQTT connection, with
        # the cluster's JetStream. A retained message sent to the first node
        # and read from every other shows the whole path works.
        user, password = next(iter(self.users.items()), (None, None))
        first, others = up[0], up[1:] or up[:1]
        topic = f"brokers/ready/{time.monotonic_ns()}"
        while True:
            if pub(self.urls[first], topic, b"ready", user, password, qos=1, retain=True,
                   check=False).returncode == 0:
                ok = True
                for k in others:
                    got = sub(self.urls[k], topic, 1, 2, user, password, qos=1, check=False)
                    if not got or got[0][1] != b"ready":
                        ok = False
                        break
                if ok:
                    break
            if time.monotonic() > deadline:
                raise RuntimeError(f"MQTT on the NATS cluster did not work within {timeout} s"
                                   f"{_log_tail(self.log_file(first))}")
            time.sleep(0.1)
        pub(self.urls[first], topic, b"", user, password, qos=1, retain=True, check=False)

    def start_all(self, timeout=20.0):
        for k in range(self.count):
            self._launch(k)
        self.wait_ready(timeout)

    def start(self, node, timeout=20.0):
        """Starts a node (again, after kill or stop) on its ports; it joins
        the cluster."""
        self._launch(node)
        self.wait_ready(timeout)

    def kill(self, node, wait=False, timeout=30.0):
        """SIGKILL of one node; with wait, then waits until the others
        serve MQTT again (wait_ready: 5 to 13 s measured)."""
        _end(self._processes[node], signal.SIGKILL)
        self._processes[node] = None
        if wait:
            self.wait_ready(timeout)

    def stop_node(self, node):
        _end(self._processes[node], signal.SIGTERM)
        self._processes[node] = None

    def stop(self):
        """Ends every node."""
        for k in range(self.count):
            self.stop_node(k)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# --- the command-line clients -----------------------------------------------

def _client_args(url, user, password, ca):
    scheme, _, rest = url.partition("://")
    host, _, port = rest.rpartition(":")
    if scheme not in ("mqtt", "mqtts") or not host or not port.isdigit():
        raise ValueError(f"not an mqtt:// or mqtts:// URL with a port: {url}")
    args = ["-h", host.strip("[]"), "-p", port]
    if scheme == "mqtts":
        if ca is None:
            raise ValueError(f"{url} needs a CA file (ca=)")
        args += ["--cafile", str(ca)]
    if user is not None:
        args += ["-u", user]
    if password is not None:
        args += ["-P", password]
    return args


class Result:
    def __init__(self, returncode, stderr):
        self.returncode = returncode
        self.stderr = stderr

    def __repr__(self):
        return f"Result(returncode={self.returncode}, stderr={self.stderr!r})"


def pub(url, topic, payload, user=None, password=None, ca=None, qos=0, retain=False,
        client_id=None, check=True, timeout=10, retry_for=0.0):
    """Publishes one message (payload: bytes or str; b"" an empty one) with
    mosquitto_pub. Returns a Result; raises when it fails and check.
    retry_for: seconds to try again after a failure (a cluster whose node
    was just killed takes a few seconds to move its streams; a try whose
    acknowledgement was lost may have been kept, so the message may then
    come twice, as QoS 1 allows)."""
    if isinstance(payload, str):
        payload = payload.encode()
    args = ["mosquitto_pub"] + _client_args(url, user, password, ca) + \
        ["-t", topic, "-q", str(qos)]
    if retain:
        args.append("-r")
    if client_id is not None:
        args += ["-i", client_id]
    args += ["-s"] if payload else ["-n"]
    deadline = time.monotonic() + retry_for
    while True:
        done = subprocess.run(args, input=payload, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
        if done.returncode == 0 or time.monotonic() >= deadline:
            break
        time.sleep(0.2)
    result = Result(done.returncode, done.stderr.decode(errors="replace"))
    if check and done.returncode != 0:
        raise RuntimeError(f"mosquitto_pub to {url} {topic} failed: {result.stderr.strip()}")
    return result


class Subscriber:
    """mosquitto_sub in the background: messages (topic, payload bytes) as
    they come. ready() waits until the broker acknowledged the subscription.

    count: exit after that many (None: until timeout or stop());
    timeout: exit after that many seconds (mosquitto_sub -W, exit code 27);
    client_id with clean=False: a persistent session (-c -i ID);
    exit_subscribed: exit once subscribed (-E), to leave a session behind."""

    def __init__(self, url, topics, count=None, timeout=None, user=None, password=None,
                 ca=None, qos=0, client_id=None, clean=True, exit_subscribed=False,
                 retained=True):
        if isinstance(topics, str):
            topics = [topics]
        args = ["mosquitto_sub"] + _client_args(url, user, password, ca) + \
            ["-q", str(qos), "-d", "-F", "MSG %t %x"]
        for topic in topics:
            args += ["-t", topic]
        if count is not None:
            args += ["-C", str(count)]
        if timeout is not None:
            args += ["-W", str(max(1, int(round(timeout))))]
        if client_id is not None:
            args += ["-i", client_id]
        if not clean:
            if client_id is None:
                raise ValueError("a persistent session needs a client_id")
            args.append("-c")
        if exit_subscribed:
            args.append("-E")
        if not retained:
            args.append("-R")
        self.messages = []
        self.debug = []
        self._subscribed = threading.Event()
        # Its output to a pipe is buffered: line by line, so that the
        # subscription and each message are seen when they happen.
        if shutil.which("stdbuf"):
            args = ["stdbuf", "-oL"] + args
        self._process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE)
        _track(self._process)
        self._stderr = b""
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._error_reader = threading.Thread(target=self._read_errors, daemon=True)
        self._error_reader.start()

    def _read(self):
        for raw in self._process.stdout:
            line = raw.decode(errors="replace").rstrip("\n")
            if line.startswith("MSG "):
                topic, _, hex_payload = line[4:].rpartition(" ")
                self.messages.append((topic, bytes.fromhex(hex_payload)))
            else:
                self.debug.append(line)
                if line.startswith("Subscribed (mid"):
                    self._subscribed.set()
        self._subscribed.set()  # ended: nothing more to wait for

    def _read_errors(self):
        self._stderr = self._process.stderr.read()

    def ready(self, timeout=5.0):
        """True once subscribed (False when it ended or timed out first)."""
        self._subscribed.wait(timeout)
        return any(line.startswith("Subscribed (mid") for line in self.debug)

    def wait_for(self, condition, timeout):
        """Waits until condition(messages) holds, at most timeout seconds,
        while it goes on subscribing; whether it held."""
        deadline = time.monotonic() + timeout
        while not condition(list(self.messages)):
            if time.monotonic() >= deadline or self._process.poll() is not None:
                return condition(list(self.messages))
            time.sleep(0.02)
        return True

    def wait(self, timeout=None):
        """Waits for mosquitto_sub to end; the messages it received."""
        try:
            self._process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop()
        self._reader.join()
        self._error_reader.join()
        _untrack(self._process)
        return self.messages

    def stop(self):
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._process.kill()
        return self.wait()

    @property
    def returncode(self):
        return self._process.poll()

    @property
    def stderr(self):
        return self._stderr.decode(errors="replace")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def sub(url, topic, count, timeout, user=None, password=None, ca=None, qos=0, client_id=None,
        clean=True, check=False):
    """Subscribes with mosquitto_sub until count messages came or timeout
    seconds passed; the messages, as (topic, payload bytes).
    With check, raises when the client failed for another reason than the
    timeout (a refused connection)."""
    subscriber = Subscriber(url, topic, count=count, timeout=timeout, user=user,
                            password=password, ca=ca, qos=qos, client_id=client_id, clean=clean)
    messages = subscriber.wait(timeout=timeout + 10)
    # mosquitto_sub exits 27 when -W timed out.
    if check and subscriber.returncode not in (0, 27):
        raise RuntimeError(f"mosquitto_sub on {url} {topic} failed: {subscriber.stderr.strip()}")
    return messages
