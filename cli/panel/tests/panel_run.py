"""Runs `vorlan --simulated view --no-browser` for the panel's tests, and
the simulated card's model to check what the panel shows against."""
import math
import os
import re
import signal
import subprocess
import time

SINE_HZ = (1, 2, 5, 10)
RAMP_STEP = (16, 32, 64, 128)
SAMPLES_PER_SECOND = 3000


def channel_value(channel, sample):
    """Sample `sample` of `channel`, as the simulated card measures it."""
    if channel < 4:
        wave = math.sin(2 * math.pi * SINE_HZ[channel] * sample / SAMPLES_PER_SECOND)
        return int(math.floor(32768 + 30000 * wave + 0.5))
    return (sample * RAMP_STEP[channel - 4]) % 65536


_SINE_PHASE = {}


def sample_of(values):
    """The sample number (mod 1536000) whose eight channel values these
    are: the sines give it mod 3000, the ramps mod 4096."""
    if not _SINE_PHASE:
        for s in range(SAMPLES_PER_SECOND):
            _SINE_PHASE.setdefault(tuple(channel_value(c, s) for c in range(4)), []).append(s)
    ramp = (values[4] // 16) % 4096
    # Where all four sines cross 32768 at once (samples 0 and 1500 of a
    # second) the sines alone leave two phases.
    for phase in _SINE_PHASE.get(tuple(values[:4]), []):
        for s in range(phase, 1536000, SAMPLES_PER_SECOND):
            if s % 4096 == ramp and all(channel_value(c, s) == values[c] for c in range(8)):
                return s
    return None


def check_stream(values):
    """values: one card's values in order (positions without a value left
    out). Every kind-34 frame of 24 must be the model's, and each frame the
    one after the last (a marker report in between skips one). Returns the
    number of frames."""
    assert len(values) % 24 == 0, f"{len(values)} values are not whole frames"
    last = None
    for at in range(0, len(values), 24):
        frame = values[at:at + 24]
        first = sample_of(frame[:8])
        assert first is not None and first % 3 == 0, f"frame at value {at} is not the model's"
        for i in range(3):
            for c in range(8):
                assert frame[8 * i + c] == channel_value(c, first + i), f"value {at + 8 * i + c}"
        if last is not None:
            step = (first - last) % 1536000
            k = last // 3
            assert step == 3 or (step == 6 and (k + 1) % 1000 == 999), \
                f"frame at value {at} follows sample {last} with sample {first}"
        last = first
    return len(values) // 24


class Panel:
    """The tool serving the panel on the simulated card, until stop()."""

    def __init__(self, tool, *arguments, env=None, cwd=None, launcher=(), browser=False):
        """launcher: what runs the tool, e.g. ("wine",) for vorlan.exe.
        browser: let the tool open a browser (xdg-open from PATH)."""
        self.launcher = tuple(launcher)
        environment = dict(os.environ)
        # The card's real time, healthy, whatever the caller runs with.
        environment["VORLAN_SIMULATED_CLOCK"] = "real"
        environment.pop("VORLAN_SIMULATED_FAULTS", None)
        environment.update(env or {})
        self.process = subprocess.Popen(
            [*self.launcher, tool, "--simulated", "view", *([] if browser else ["--no-browser"]),
             *arguments],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment, cwd=cwd)
        line = ""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            match = re.search(r"(http://[^\s]+)", line)
            if match:
                self.url = match.group(1)
                break
            if self.process.poll() is not None:
                raise RuntimeError("vorlan view ended: " + self.process.stderr.read())
        else:
            raise RuntimeError("vorlan view printed no address")
        match = re.match(r"http://([^/]+)/\?token=([0-9a-f]+)$", self.url)
        self.host, self.token = match.group(1), match.group(2)
        self.port = int(self.host.rsplit(":", 1)[1])
        # What a page's requests carry.
        self.auth = {"X-Vorlan-Token": self.token}

    def stop(self):
        """Ctrl-C, and the exit code."""
        if self.launcher:
            # A launcher (wine) does not pass a signal on as a console event.
            self.process.terminate()
            try:
                return self.process.wait(timeout=20)
            finally:
                if self.process.poll() is None:
                    self.process.kill()
        self.process.send_signal(signal.SIGINT)
        try:
            return self.process.wait(timeout=20)
        finally:
            if self.process.poll() is None:
                self.process.kill()
