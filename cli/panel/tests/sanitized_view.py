"""`vorlan --simulated view --no-browser` built with sanitizers, on cards
that fail, used through the panel's HTTP API as the page uses it: page
requests from several threads at once (state, the event stream, windows,
spectra, samples, settings), the card commands (parameter, raw write, raw
read) on a healthy card and on one whose writes fail, the sensor on and
off, and a recording from the page in FORMAT while the requests go on; then
Ctrl-C. Any sanitizer report of the tool or of a reader fails it
(sanitizer_watch.py in cli/tests); so does an answer the page never gets.

The cards keep real time; the run takes about 10 s.

usage: sanitized_view.py TOOL FORMAT [CARDS [THREADS]]"""
import http.client
import os
import shutil
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "..", "tests"))
from panel_run import Panel  # noqa: E402
from sanitized_tool import blocks_of  # noqa: E402
from sanitizer_watch import Watch  # noqa: E402

# Card i of the simulated library at load: silent for a while, unplugged
# for a while, writes failing for good with some reports bad, reads failing
# for a while with reports of a kind it does not list.
FAULTS = "1:silent@2+1.5;2:unplug@2+1.5;3:writefail@0+600;3:badcrc=9;0:unlisted=13;0:readfail@4+0.5"
PARAM_DATA = "0102030405060708090a0b0c0d0e"
RAW_DATA = "0102030405060708090a0b0c0d0e0f10"
EXTENSIONS = {"csv-wide": "csv", "csv-long": "csv", "json-lines": "jsonl"}

failures = []


def check(what, condition):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


class Page:
    """Requests as the panel's own page sends them."""

    def __init__(self, panel):
        self.panel = panel
        self.headers = {"Host": panel.host, **panel.auth}

    def request(self, method, path, body=None, read_at_most=None):
        """(status, body); (None, the error) when no answer came."""
        headers = dict(self.headers)
        if method == "POST":
            headers.update({"Origin": f"http://{self.panel.host}",
                            "Content-Type": "application/x-www-form-urlencoded"})
        connection = http.client.HTTPConnection("127.0.0.1", self.panel.port, timeout=30)
        try:
            connection.request(method, path, body=body, headers=headers)
            response = connection.getresponse()
            data = response.read(read_at_most) if read_at_most else response.read()
            return response.status, data
        except (OSError, http.client.HTTPException) as error:
            return None, str(error)
        finally:
            connection.close()


class PageLoad:
    """Threads that ask for what the page shows, over and over, until
    stop(); the answers they got."""

    def __init__(self, page, cards, threads):
        self.page = page
        self.cards = cards
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.answers = {}  # status: count
        self.unanswered = []
        self.threads = [threading.Thread(target=self.ask, args=(n,)) for n in range(threads)]
        for thread in self.threads:
            thread.start()

    def ask(self, n):
        round_ = 0
        while not self.stopping.is_set():
            card = f"SIM-{(n + round_) % self.cards + 1:04d}"  # cards go by identity
            requests = [
                ("GET", "/api/state", None, None),
                ("GET", "/events", None, 4096),
                ("GET", f"/api/window.csv?card={card}", None, None),
                ("GET", f"/api/spectrum?card={card}&channel={round_ % 8}&window=hann", None, None),
                ("GET", f"/api/sample?card={card}&channel=1&sample={round_ * 100}", None, None),
                ("POST", "/api/settings", f"channels=8&window={1 + round_ % 3}&trigger=auto&level=32768",
                 None),
                ("POST", "/api/arm", "", None),
            ]
            method, path, body, at_most = requests[(n + round_) % len(requests)]
            status, data = self.page.request(method, path, body, at_most)
            with self.lock:
                if status is None:
                    self.unanswered.append(f"{method} {path}: {data}")
                else:
                    self.answers[status] = self.answers.get(status, 0) + 1
            round_ += 1

    def stop(self):
        self.stopping.set()
        for thread in self.threads:
            thread.join()


def command(page, path, card, body="", gone_too=False):
    """The JSON answer of a card command, or None. With gone_too, the answer
    for a card unplugged just then (409, naming it) counts too."""
    identity = f"SIM-{card + 1:04d}"  # card: its slot at the start; requests name its identity
    status, data = page.request("POST", path, f"card={identity}" + (f"&{body}" if body else ""))
    if gone_too and status == 409 and identity in data.decode():
        return data.decode()
    if status != 200:
        print(f"     {path} card {card}: {status} {data!r:.200}")
        return None
    return data.decode()


def main(tool, output_format, cards=4, threads=6):
    work = tempfile.mkdtemp(prefix="vorlan-sanitized-view-")
    record_dir = os.path.join(work, "recordings")
    os.mkdir(record_dir)
    watch = Watch(work)
    panel = Panel(tool, "--record-dir", record_dir,
                  env={**watch.env, "VORLAN_SIMULATED_CARDS": str(cards), "VORLAN_SIMULATED_FAULTS": FAULTS})
    code = None
    name = "page." + EXTENSIONS[output_format]
    try:
        page = Page(panel)
        status, _ = page.request("GET", "/")
        check("the page is served", status == 200)
        load = PageLoad(page, cards, threads)
        time.sleep(1)

        answers = {path: command(page, path, 0, body) for path, body in (
            ("/api/param", f"code=05&data={PARAM_DATA}"), ("/api/raw-write", f"data={RAW_DATA}"),
            ("/api/raw-read", ""))}
        check("the card commands on a healthy card succeed",
              all(answer and '"success":true' in answer for answer in answers.values()))
        if cards > 3:
            answers = {path: command(page, path, 3, body) for path, body in (
                ("/api/param", f"code=05&data={PARAM_DATA}"), ("/api/raw-write", f"data={RAW_DATA}"))}
            check("the card commands on a card whose writes fail say so",
                  all(answer and '"success":false' in answer for answer in answers.values()))
        # Card 1 falls silent and card 2 is unplugged about now.
        for card in range(1, min(cards, 3)):
            check(f"a raw read of card {card} is answered",
                  command(page, "/api/raw-read", card, gone_too=True) is not None)
        status, _ = page.request("POST", "/api/sensor", "on=1")
        check("the sensor is switched on", status == 200)

        status, data = page.request("POST", "/api/record/start", f"name={name}&format={output_format}")
        check(f"a recording in {output_format} starts", status == 200)
        time.sleep(3)
        status, data = page.request("POST", "/api/record/stop", "")
        check("the recording stops", status == 200)
        status, _ = page.request("POST", "/api/sensor", "on=0")
        check("the sensor is switched off", status == 200)
        load.stop()
        total = sum(load.answers.values())
        check(f"{total} page requests from {threads} threads, every one answered",
              total > 0 and not load.unanswered and set(load.answers) <= {200, 400, 404})
        if load.unanswered:
            print("     " + "\n     ".join(load.unanswered[:5]))
    finally:
        code = panel.stop()
    stderr = panel.process.stderr.read()
    reports = watch.reports(stderr)
    if reports:
        check("no sanitizer report", False)
        print("\n\n".join(reports))
    else:
        check("no sanitizer report", True)
        check("Ctrl-C ends the panel with exit code 130", code == 130)
        path = os.path.join(record_dir, name)
        recorded = blocks_of(path, output_format) if os.path.exists(path) else []
        check("the page's recording has rows of every card",
              {card for card, _, _, _ in recorded} == {f"SIM-{n:04d}" for n in range(1, cards + 1)})
    shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failed")
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2], *(int(n) for n in sys.argv[3:5])))
