"""The panel's server under attack from other users and clients of the
machine, on loopback: each attack as it would be made, bounded in count
and time (a few seconds in all).

- another user reads every command line (ps, /proc/PID/cmdline) while the
  browser is being opened: the token is on none of them (as user nobody
  when the test runs as root);
- two panels (or another server) on 127.0.0.1: the token is in no cookie
  (a browser sends a host's cookies to all its ports), and each panel
  takes its own token only;
- a second panel on a port the first serves: refused, naming the port;
- recordings: a symlink planted in the record folder, an existing file,
  device names;
- slow clients (a byte every 2 s), idle ones, many event streams: the
  page's requests are answered within 1 s and Ctrl-C ends the panel
  within 2 s.

usage: server_attack_test.py VORLAN_TOOL"""
import http.client
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_run import Panel  # noqa: E402

failures = []


def check(what, condition):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def request(panel, method, path, headers=None, body=None, timeout=10):
    connection = http.client.HTTPConnection("127.0.0.1", panel.port, timeout=timeout)
    all_headers = {"Host": panel.host}
    all_headers.update(headers or {})
    if body is not None:
        all_headers.setdefault("Content-Type", "application/x-www-form-urlencoded")
        all_headers.setdefault("Origin", f"http://{panel.host}")
    connection.request(method, path, body=body, headers=all_headers)
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response, data


def as_nobody(*command):
    """command run as user nobody (the test runs as root), or None."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return None
    return subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command],
                          capture_output=True, text=True, timeout=10)


def every_command_line():
    lines = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    lines.append(f.read().replace(b"\0", b" ").decode(errors="replace"))
            except OSError:
                pass
    return lines


def fake_opener(folder):
    """An xdg-open that notes what it was given and then waits, as
    xdg-open does for a browser when $BROWSER is set."""
    bin_dir = os.path.join(folder, "bin")
    os.makedirs(bin_dir)
    opener = os.path.join(bin_dir, "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\n"
                f"echo $$ > '{folder}/opener.pid'\n"
                f"printf '%s' \"$1\" > '{folder}/opener.arg.part'\n"
                f"mv '{folder}/opener.arg.part' '{folder}/opener.arg'\n"
                "exec sleep 30\n")
    os.chmod(opener, 0o755)
    return bin_dir


def wait_for(path, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path):
            return True
        time.sleep(0.02)
    return False


def followed_in_chromium(panel, opening):
    """Headless Chromium, given what the opener was given, reaches the
    panel and keeps the token in the tab, in no cookie."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
    except ImportError:
        print("skip the opening page in Chromium: no Selenium")
        return
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium or not shutil.which("chromedriver"):
        print("skip the opening page in Chromium: no chromium and chromedriver")
        return
    options = Options()
    options.binary_location = chromium
    profile = tempfile.mkdtemp(prefix="vorlan-chromium-")
    for argument in ("--headless=new", "--disable-gpu", "--no-first-run", f"--user-data-dir={profile}"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(options=options)
    try:
        driver.get(opening)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not driver.current_url.startswith("http://"):
            time.sleep(0.05)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and driver.current_url != f"http://{panel.host}/":
            time.sleep(0.05)
        kept = driver.execute_script(f"return sessionStorage.getItem('vorlan-panel-token-{panel.port}')")
        check("Chromium opened on the file reaches the panel, the token in the tab and in no cookie",
              driver.current_url == f"http://{panel.host}/" and kept == panel.token and
              not driver.get_cookies())
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def token_on_no_command_line(tool, runtime):
    """The browser is opened on a private file leading to the tokened
    address. runtime: $XDG_RUNTIME_DIR, or None for the fallback."""
    where = "the runtime folder" if runtime else "a private temporary folder"
    folder = tempfile.mkdtemp(prefix="vorlan-opener-")
    os.chmod(folder, 0o755)
    env = {"PATH": fake_opener(folder) + os.pathsep + os.environ.get("PATH", "")}
    if runtime:
        env["XDG_RUNTIME_DIR"] = runtime
    else:
        env["XDG_RUNTIME_DIR"] = ""
    panel = Panel(tool, env=env, browser=True)
    opened = None
    try:
        check(f"{where}: the address is still printed with its token", len(panel.token) == 32)
        check(f"{where}: the opener is started", wait_for(os.path.join(folder, "opener.arg"), 5))
        with open(os.path.join(folder, "opener.arg")) as f:
            argument = f.read()
        check(f"{where}: the opener is given a file, without the token",
              argument.startswith("file:///") and panel.token not in argument)
        # The opener still runs (it waits for its 'browser'): the panel
        # answers all the same.
        response, _ = request(panel, "GET", "/api/state", panel.auth, timeout=3)
        check(f"{where}: the panel answers while the opener still runs", response.status == 200)
        with open(os.path.join(folder, "opener.pid")) as f:
            opener = int(f.read())
        check(f"{where}: the opener is in a process group of its own (Ctrl-C does not reach it)",
              os.getpgid(opener) == opener)
        opened = argument[len("file://"):]
        info = os.lstat(opened)
        check(f"{where}: the file is the user's own, mode 0600",
              stat.S_ISREG(info.st_mode) and stat.S_IMODE(info.st_mode) == 0o600 and
              info.st_uid == os.geteuid())
        if runtime:
            check(f"{where}: the file is in $XDG_RUNTIME_DIR", os.path.dirname(opened) == runtime)
        else:
            parent = os.lstat(os.path.dirname(opened))
            check(f"{where}: its folder is private (0700)", stat.S_IMODE(parent.st_mode) == 0o700)
        with open(opened) as f:
            text = f.read()
        check(f"{where}: the file leads to the tokened address", panel.url in text)
        if runtime:
            followed_in_chromium(panel, argument)
        check(f"{where}: no command line holds the token",
              not any(panel.token in line for line in every_command_line()))
        others = as_nobody("ps", "-eo", "args")
        if others is not None:
            check(f"{where}: user nobody finds no token in ps", others.returncode == 0 and
                  "vorlan" in others.stdout and panel.token not in others.stdout)
            read = as_nobody("cat", opened)
            check(f"{where}: user nobody cannot read the file",
                  read.returncode != 0 and panel.token not in read.stdout)
        else:
            print(f"skip {where}: not root, no second user to try as")
    finally:
        started = time.monotonic()
        code = panel.stop()
        took = time.monotonic() - started
        try:
            with open(os.path.join(folder, "opener.pid")) as f:
                os.kill(int(f.read()), 9)
        except (OSError, ValueError):
            pass
    check(f"{where}: Ctrl-C ends the panel though the opener still runs ({took:.2f} s)",
          code == 130 and took < 2)
    if opened:
        check(f"{where}: the file is removed when the panel ends", not os.path.exists(opened))
        if not runtime:
            check(f"{where}: and its folder", not os.path.exists(os.path.dirname(opened)))
    shutil.rmtree(folder, ignore_errors=True)


def tokens_per_panel(tool):
    first = Panel(tool)
    second = Panel(tool)
    try:
        response, data = request(first, "GET", "/?token=" + first.token)
        check("the page sets no cookie: a browser would send it to every server on the host",
              response.status == 200 and response.getheader("Set-Cookie") is None and
              b"vorlan view" in data)
        response, _ = request(first, "GET", "/api/state", first.auth)
        check("a panel takes its own token", response.status == 200)
        response, _ = request(first, "GET", "/api/state", second.auth)
        check("a panel refuses another panel's token", response.status == 403)
        response, _ = request(first, "GET", "/api/state",
                              {"Cookie": f"vorlan_panel_token_{first.port}={first.token}"})
        check("a cookie is no token", response.status == 403)
    finally:
        first.stop()
        second.stop()


def second_panel_on_the_port(tool):
    first = Panel(tool)
    try:
        started = time.monotonic()
        second = subprocess.run([tool, "--simulated", "view", "--no-browser", "--port", str(first.port)],
                                capture_output=True, text=True, timeout=20)
        check("a second panel on a port in use is refused at once",
              second.returncode != 0 and second.returncode != 130 and time.monotonic() - started < 10)
        check("its error names the port as in use",
              f"port {first.port} is in use" in second.stderr)
        answered = 0
        for _ in range(20):
            response, _ = request(first, "GET", "/api/state", first.auth)
            answered += response.status == 200
        check("the first panel answers every request", answered == 20)
    finally:
        first.stop()


def start_recording(panel, name):
    response, data = request(panel, "POST", "/api/record/start", panel.auth,
                             "name=" + urllib.parse.quote(name, safe="") + "&format=csv-long")
    if response.status == 200:
        request(panel, "POST", "/api/record/stop", panel.auth, "")
    return response.status, data.decode(errors="replace")


def recordings(tool):
    base = tempfile.mkdtemp(prefix="vorlan-record-attack-")
    record_dir = os.path.join(base, "records")
    outside = os.path.join(base, "outside")
    os.makedirs(record_dir)
    os.makedirs(outside)
    victim = os.path.join(outside, "victim.txt")
    with open(victim, "w") as f:
        f.write("precious\n")
    os.symlink(os.path.join(outside, "made-by-panel.csv"), os.path.join(record_dir, "dangling.csv"))
    os.symlink(victim, os.path.join(record_dir, "victim.csv"))
    with open(os.path.join(record_dir, "taken.csv"), "w") as f:
        f.write("mine\n")
    first = Panel(tool, "--record-dir", record_dir)
    second = Panel(tool, "--record-dir", record_dir)
    try:
        for name, what in (("dangling.csv", "a dangling symlink"), ("victim.csv", "a symlink to a file"),
                           ("taken.csv", "an existing file")):
            status, said = start_recording(first, name)
            check(f"a recording onto {what} is refused, saying the name is taken",
                  status == 400 and "taken" in said)
        check("nothing was made or changed outside the record folder",
              sorted(os.listdir(outside)) == ["victim.txt"] and open(victim).read() == "precious\n")
        check("the existing file is as it was", open(os.path.join(record_dir, "taken.csv")).read() == "mine\n")
        # A symlink planted and removed again and again while recordings
        # start: each start either finds the name taken or makes a new
        # file of its own (which then stays), never follows the link.
        planted = os.path.join(record_dir, "race.csv")
        stop = threading.Event()

        def plant():
            while not stop.is_set():
                try:
                    os.symlink(victim, planted)
                except FileExistsError:
                    pass
                # Only its own link: a file the panel made stays.
                try:
                    if os.path.islink(planted):
                        os.unlink(planted)
                except FileNotFoundError:
                    pass

        racer = threading.Thread(target=plant)
        racer.start()
        made = 0
        try:
            for _ in range(40):
                status, _ = start_recording(first, "race.csv")
                if status == 200:
                    made += 1
                    # The panel's file: removed for the next round.
                    if not os.path.islink(planted):
                        os.unlink(planted)
        finally:
            stop.set()
            racer.join()
        check(f"a symlink race leaves the link's target as it was ({made} of 40 starts won the name)",
              open(victim).read() == "precious\n" and sorted(os.listdir(outside)) == ["victim.txt"])
        status, _ = start_recording(first, "shared.csv")
        status_second, said = start_recording(second, "shared.csv")
        check("two panels never write one file", status == 200 and status_second == 400 and "taken" in said)
        for name in ("CON", "NUL.csv", "com1.txt", "aux", "LPT3.log", "PRN .csv"):
            status, said = start_recording(first, name)
            check(f"the device name {name!r} is refused", status == 400 and "device" in said)
        status, said = start_recording(first, "a|b.csv")
        check("the name rule says what it takes", status == 400 and "spaces and accents" in said)
        status, _ = start_recording(first, "Messung 2 ä.csv")
        check("a name with spaces and accents is taken", status == 200 and
              os.path.isfile(os.path.join(record_dir, "Messung 2 ä.csv")))
        # The folder as it was when the panel started: replaced by a link
        # to another folder, the recording still goes where it went.
        moved = os.path.join(base, "records-moved")
        os.rename(record_dir, moved)
        os.symlink(outside, record_dir)
        status, _ = start_recording(first, "after-move.csv")
        check("a recording goes into the record folder opened at start, not where its path now leads",
              status == 200 and os.path.isfile(os.path.join(moved, "after-move.csv")) and
              sorted(os.listdir(outside)) == ["victim.txt"])
    finally:
        first.stop()
        second.stop()
        shutil.rmtree(base, ignore_errors=True)


def open_idle(port, count):
    sockets = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
        sockets.append(s)
    return sockets


def slow_client(port, stop, closed_after, every=2.0):
    """Sends a request a byte every `every` s; notes when the panel closed
    it."""
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
    except OSError:
        return
    started = time.monotonic()
    text = b"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n" + b"X-Slow: " + b"a" * 100
    try:
        for byte in text:
            s.sendall(bytes([byte]))
            if stop.wait(every):
                return
            # The panel closing the connection shows as a read of b"" (or
            # an error) between the bytes.
            s.setblocking(False)
            try:
                if s.recv(4096) == b"":
                    closed_after.append(time.monotonic() - started)
                    return
            except BlockingIOError:
                pass
            finally:
                s.setblocking(True)
    except OSError:
        closed_after.append(time.monotonic() - started)
    finally:
        s.close()


def timed_request(panel, path):
    started = time.monotonic()
    try:
        response, _ = request(panel, "GET", path, panel.auth, timeout=5)
        status = response.status
    except OSError:
        status = None
    return status, time.monotonic() - started


def slow_and_idle_clients(tool):
    panel = Panel(tool)
    stop = threading.Event()
    idle, streams, slow = [], [], []
    closed_after = []
    took = None
    try:
        slow = [threading.Thread(target=slow_client, args=(panel.port, stop, closed_after))
                for _ in range(20)]
        for thread in slow:
            thread.start()
        idle = open_idle(panel.port, 150)
        time.sleep(0.5)
        worst = 0.0
        statuses = set()
        for path in ("/", "/panel.js", "/api/state", "/api/state", "/panel.css") * 2:
            status, seconds = timed_request(panel, path)
            statuses.add(status)
            worst = max(worst, seconds)
        check(f"with 20 slow and 150 idle clients the page is answered within 1 s "
              f"(slowest {worst * 1000:.0f} ms)", statuses == {200} and worst < 1)
        # Event streams as tabs of the page: each holds its connection.
        refused = 0
        for _ in range(40):
            s = socket.create_connection(("127.0.0.1", panel.port), timeout=5)
            s.sendall(f"GET /events HTTP/1.1\r\nHost: {panel.host}\r\nX-Vorlan-Token: {panel.token}\r\n\r\n".encode())
            head = s.recv(64)
            refused += head.startswith(b"HTTP/1.1 503")
            streams.append(s)
        check(f"event streams beyond 32 are refused ({refused} of 40)", refused == 8)
        worst = 0.0
        statuses = set()
        for path in ("/", "/api/state") * 3:
            status, seconds = timed_request(panel, path)
            statuses.add(status)
            worst = max(worst, seconds)
        check(f"with 32 event streams open as well the page is answered within 1 s "
              f"(slowest {worst * 1000:.0f} ms)", statuses == {200} and worst < 1)
        # Far more idle connections than the panel keeps: the oldest that
        # never showed the token make room.
        idle += open_idle(panel.port, 250)
        status, seconds = timed_request(panel, "/api/state")
        check(f"with 400 idle connections the page is answered within 1 s ({seconds * 1000:.0f} ms)",
              status == 200 and seconds < 1)
        # Quicker than any pause the panel allows, too slow to finish their
        # headers in time (started last: the newest are not the ones that
        # make room for others).
        trickled = []
        trickling = [threading.Thread(target=slow_client, args=(panel.port, stop, trickled, 0.4))
                     for _ in range(5)]
        for thread in trickling:
            thread.start()
        slow += trickling
        time.sleep(3.5)
        check(f"slow clients are cut off within 4 s ({len(closed_after)} of 20, latest "
              f"{max(closed_after, default=0):.1f} s)",
              len(closed_after) == 20 and max(closed_after) < 4.5)
        check(f"a request's headers have a deadline ({len(trickled)} of 5 clients sending a "
              f"byte every 0.4 s cut off, latest {max(trickled, default=0):.1f} s)",
              len(trickled) == 5 and max(trickled) < 3.5)
        stalled = sum(1 for s in idle[:150] if peer_closed(s))
        check(f"idle connections are closed ({stalled} of the first 150)", stalled == 150)
    finally:
        started = time.monotonic()
        code = panel.stop()
        took = time.monotonic() - started
        stop.set()
        for thread in slow:
            thread.join()
        for s in idle + streams:
            s.close()
    check(f"Ctrl-C ends the panel with its clients connected within 2 s ({took:.2f} s)",
          code == 130 and took < 2)


def peer_closed(s):
    s.setblocking(False)
    try:
        return s.recv(1) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def section(attack, *arguments):
    """One attack; one that ends in an exception fails, the others run."""
    try:
        attack(*arguments)
    except Exception as error:  # noqa: BLE001 (reported as a failure)
        check(f"{attack.__name__} ran to its end ({type(error).__name__}: {error})", False)


def main(tool):
    runtime = tempfile.mkdtemp(prefix="vorlan-runtime-")
    os.chmod(runtime, 0o700)
    try:
        section(token_on_no_command_line, tool, runtime)
        section(token_on_no_command_line, tool, None)
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
    section(tokens_per_panel, tool)
    section(second_panel_on_the_port, tool)
    section(recordings, tool)
    section(slow_and_idle_clients, tool)
    if failures:
        print(f"{len(failures)} failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
