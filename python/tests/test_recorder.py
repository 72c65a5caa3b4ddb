"""Recorder: vorlan record started from Python, a marker per line of its standard input."""

from __future__ import annotations

import json
import os
import stat
import subprocess
import sys
import time
from pathlib import Path

import pytest

import vorlan
from vorlan.recorder import Recorder, RecorderError

from conftest import TOOL

# Stands in for the tool: writes its arguments and each line it reads to
# LOG, and ends as the tool does on Ctrl-C (130), or with EXIT_CODE.
STAND_IN = """\
import json, os, sys
log = open(os.environ["LOG"], "w")
log.write(json.dumps(sys.argv[1:]) + "\\n"); log.flush()
try:
    for line in sys.stdin:
        log.write(json.dumps(line) + "\\n"); log.flush()
except KeyboardInterrupt:
    log.write('"stopped"\\n'); log.close()
    sys.exit(130)
sys.exit(int(os.environ.get("EXIT_CODE", "0")))
"""


@pytest.fixture
def stand_in(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    tool = tmp_path / "vorlan"
    tool.write_text(f"#!{sys.executable}\n{STAND_IN}")
    tool.chmod(tool.stat().st_mode | stat.S_IXUSR)
    monkeypatch.setenv("LOG", str(tmp_path / "log"))
    return tool


def _log(tmp_path: Path) -> list:
    log = tmp_path / "log"
    return [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []


def _until(condition, seconds: float = 10.0) -> None:
    # The stand-in runs in another process: it is waited for, never slept on.
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline
        time.sleep(0.01)


def test_each_marker_is_one_line_of_the_tools_input(tmp_path: Path, stand_in: Path) -> None:
    with Recorder("--slot", "0", "-o", "run.h5", tool=str(stand_in), library="lib.so") as run:
        run.mark("valve open")
        run.mark("ünïcode, with a comma")
        _until(lambda: len(_log(tmp_path)) == 3)
    assert _log(tmp_path) == [
        ["--library", "lib.so", "record", "--slot", "0", "-o", "run.h5"],
        "valve open\n",
        "ünïcode, with a comma\n",
        "stopped",  # as Ctrl-C: the tool writes every card's last block whole
    ]
    assert run.returncode == 130


@pytest.mark.parametrize(
    ("text", "error"),
    [
        pytest.param("two\nlines", ValueError, id="a line end"),
        pytest.param("cr\r", ValueError, id="a carriage return"),
        pytest.param(b"bytes", TypeError, id="bytes"),
    ],
)
def test_what_is_no_marker(stand_in: Path, text: object, error: type) -> None:
    with Recorder(tool=str(stand_in)) as run:
        with pytest.raises(error):
            run.mark(text)  # type: ignore[arg-type]


def test_a_run_that_ended(tmp_path: Path, stand_in: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("EXIT_CODE", "3")
    run = Recorder(tool=str(stand_in))
    run._process.stdin.close()  # type: ignore[union-attr]  # the stand-in then ends with 3
    with pytest.raises(RecorderError, match="exit code 3"):
        run.wait(30)
    with pytest.raises(RecorderError, match="has ended"):
        run.mark("late")


def test_no_tool_to_start(tmp_path: Path) -> None:
    with pytest.raises(RecorderError, match="cannot start"):
        Recorder(tool=str(tmp_path / "missing"))


@pytest.mark.parametrize("fmt", ["json-lines", "csv-wide", "csv-long"])
def test_the_tool_records_while_marked(tmp_path: Path, fmt: str) -> None:
    if TOOL is None:
        pytest.skip("the vorlan tool is not built (VORLAN_TOOL names it)")
    pytest.importorskip("numpy")  # reading the recording back
    out = tmp_path / "run.rec"
    with Recorder("--format", fmt, "-o", str(out), tool=TOOL,
                  library=os.environ["VORLAN_LIBRARY"], stderr=subprocess.DEVNULL) as run:
        run.mark("valve open")
        _until(lambda: out.exists() and out.stat().st_size > 0)
        run.mark("valve closed")
    assert run.returncode == 130
    recording = vorlan.open_recording(out)
    card = recording[0]
    assert len(card.blocks) >= 1 and len(card.values) > 0
    # CSV rows carry no source.
    source = "stdin" if fmt == "json-lines" else ""
    assert [(m.text, m.source) for m in recording.markers] == [("valve open", source),
                                                               ("valve closed", source)]
    assert all(m.utc_us is not None for m in recording.markers)
