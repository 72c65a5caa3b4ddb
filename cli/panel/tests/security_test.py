"""The panel can write to a card, so nobody but its user may reach it:
each rule as a request that must get 403 or be refused.

usage: security_test.py VORLAN_TOOL"""
import http.client
import os
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_run import Panel  # noqa: E402

failures = []


def check(what, condition):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def request(panel, method, path, headers=None, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", panel.port, timeout=10)
    all_headers = {"Host": panel.host}
    all_headers.update(headers or {})
    if body is not None:
        all_headers.setdefault("Content-Type", "application/x-www-form-urlencoded")
    connection.request(method, path, body=body, headers=all_headers)
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response, data


def main(tool):
    record_dir = tempfile.mkdtemp(prefix="vorlan-panel-security-")
    outside = tempfile.mkdtemp(prefix="vorlan-panel-outside-")
    panel = Panel(tool, "--record-dir", record_dir)
    try:
        auth = panel.auth
        for path in ("/api/state", "/events", "/api/sample?card=SIM-0001&channel=0&sample=0",
                     "/api/window.csv?card=SIM-0001&from=0&to=1"):
            response, _ = request(panel, "GET", path)
            check(f"GET {path} without the token: 403", response.status == 403)
        response, _ = request(panel, "GET", "/api/state?token=" + "0" * 32)
        check("a wrong token in the address: 403", response.status == 403)
        response, _ = request(panel, "GET", "/api/state", {"X-Vorlan-Token": "0" * 32})
        check("a wrong token in the header: 403", response.status == 403)
        response, _ = request(panel, "GET", "/api/state", {"X-Vorlan-Token": panel.token[:-1]})
        check("a token one digit short: 403", response.status == 403)
        for path in ("/", "/panel.js"):
            response, data = request(panel, "GET", path)
            check(f"GET {path}: the page itself needs no token and holds none",
                  response.status == 200 and panel.token.encode() not in data)
        response, _ = request(panel, "GET", "/?token=" + panel.token)
        check("the address's token sets no cookie",
              response.status == 200 and response.getheader("Set-Cookie") is None)
        response, data = request(panel, "GET", "/api/state", auth)
        check("with the token in the header the data is served", response.status == 200 and b"SIM-0001" in data)
        for host in (f"evil.example:{panel.port}", f"127.0.0.1:{panel.port + 1}", "127.0.0.1",
                     f"localhost.evil.example:{panel.port}"):
            response, _ = request(panel, "GET", "/api/state", {**auth, "Host": host})
            check(f"Host {host} (DNS rebinding): 403", response.status == 403)
        for origin in ("http://evil.example", "null", f"http://127.0.0.1:{panel.port + 1}"):
            response, _ = request(panel, "POST", "/api/param", {**auth, "Origin": origin},
                                  "card=SIM-0001&code=05&data=01020304050607080910111213ff")
            check(f"POST with Origin {origin} (cross-site): 403", response.status == 403)
        response, _ = request(panel, "POST", "/api/param", {**auth, "Origin": f"http://{panel.host}"},
                              "card=SIM-0001&code=05&data=0102030405060708090a0b0c0d0e")
        check("POST from the panel's own origin is taken", response.status == 200)
        # A marker goes into the run and any recording: the same rules.
        own = {**auth, "Origin": f"http://{panel.host}"}
        for headers, body, status, what in (
                ({"Origin": f"http://{panel.host}"}, "text=a", 403, "without the token"),
                ({**auth, "Origin": "http://evil.example"}, "text=a", 403, "from another origin"),
                (own, "text=", 400, "empty"), (own, "text=%20%20", 400, "of spaces only"),
                (own, "text=" + "x" * 201, 400, "of 201 bytes"), (own, "text=a%0Ab", 400, "of two lines"),
                (own, "text=" + "x" * 200, 200, "of 200 bytes"), (own, "text=pump%20on", 200, "from the page")):
            response, _ = request(panel, "POST", "/api/marker", headers, body)
            check(f"a marker {what}: {status} (got {response.status})", response.status == status)
        for path in ("/../../etc/passwd", "/index.html", "/etc/passwd", "/panel.js/../../etc/passwd"):
            response, data = request(panel, "GET", path, auth)
            check(f"GET {path}: nothing from the file system", response.status == 404 and b"root:" not in data)
        for name in ("../escape.csv", f"{outside}/escape.csv", "a/b.csv", "..", "a\\b.csv"):
            response, _ = request(panel, "POST", "/api/record/start", {**auth, "Origin": f"http://{panel.host}"},
                                  "name=" + name.replace("/", "%2F").replace("\\", "%5C") + "&format=csv-long")
            check(f"recording name {name!r} refused", response.status == 400)
        check("no file was written outside the recording folder",
              not os.listdir(outside) and not os.path.exists(os.path.join(record_dir, "..", "escape.csv")))
        # Loopback only: another address of this machine does not answer.
        others = set()
        try:
            for info in socket.getaddrinfo(socket.gethostname(), panel.port, socket.AF_INET):
                if not info[4][0].startswith("127."):
                    others.add(info[4][0])
        except OSError:
            pass
        for address in others:
            with socket.socket() as probe:
                probe.settimeout(2)
                check(f"nothing listens on {address}", probe.connect_ex((address, panel.port)) != 0)
    finally:
        code = panel.stop()
    check("Ctrl-C ends the panel with exit code 130", code == 130)
    listening = Panel(tool, "--listen", "0.0.0.0")
    try:
        time.sleep(0.2)
    finally:
        listening.stop()
    warning = listening.process.stderr.read()
    check("--listen warns", "warning" in warning and "0.0.0.0" in warning)
    if failures:
        print(f"{len(failures)} failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
