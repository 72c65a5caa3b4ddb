"""``python3 -m vorlan``: its commands, the tool's exit codes, and no data files of its own."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path
from typing import Any, Dict, List, Optional

import pytest

import vorlan
from vorlan.__main__ import Exit

from conftest import TOOL

# The package under test, also from another working folder.
PACKAGE_PARENT = str(Path(vorlan.__file__).resolve().parents[1])
SOURCE_ROOT = Path(__file__).resolve().parents[2]
TOOL_SOURCES = SOURCE_ROOT / "cli" / "src"


def _run(arguments: List[str], stdout: Any = subprocess.PIPE, cwd: Optional[Path] = None,
         **environment: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-m", "vorlan", *arguments],
        env=dict(os.environ, PYTHONPATH=PACKAGE_PARENT, **environment),
        cwd=cwd,
        stdout=stdout,
        stderr=subprocess.PIPE,
        text=True,
        timeout=60,
    )


def test_list_names_every_card() -> None:
    completed = _run(["list"], VORLAN_SIMULATED_CARDS="3")
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.splitlines() == [
        f"slot {n}: Vorlan (simulated), Simulated card {n + 1}; "
        f"serial SIM-{n + 1:04d}, path simulated:{n + 1}"
        for n in range(3)
    ]
    tool = subprocess.run(
        [TOOL, "--library", os.environ["VORLAN_LIBRARY"], "list"],
        env=dict(os.environ, VORLAN_SIMULATED_CARDS="3"),
        capture_output=True,
        text=True,
        timeout=60,
    ) if TOOL else None
    if tool is not None:
        assert tool.stdout == completed.stdout  # what the tool prints, line for line


@pytest.mark.parametrize(
    ("arguments", "environment", "stdout", "code"),
    [
        pytest.param(["sensor"], {}, None, Exit.SUCCESS, id="sensor"),
        pytest.param(["--version"], {}, None, Exit.SUCCESS, id="version"),
        pytest.param([], {}, None, Exit.USAGE, id="no command"),
        pytest.param(["frobnicate"], {}, None, Exit.USAGE, id="unknown command"),
        pytest.param(["sensor", "--tries", "0"], {}, None, Exit.USAGE, id="no tries"),
        pytest.param(["list"], {"VORLAN_SIMULATED_CARDS": "0"}, None, Exit.NO_CARD,
                     id="list without a card"),
        pytest.param(["sensor"], {"VORLAN_SIMULATED_CARDS": "0"}, None, Exit.NO_CARD,
                     id="sensor without a card"),
        pytest.param(["list"], {"VORLAN_LIBRARY": "no-such-dir/x.so"}, None, Exit.LIBRARY,
                     id="no library"),
        pytest.param(["list"], {}, "/dev/full", Exit.OUTPUT_FAILED, id="list to a full device"),
        pytest.param(["sensor"], {}, "/dev/full", Exit.OUTPUT_FAILED,
                     id="sensor to a full device"),
    ],
)
def test_exit_codes(
    arguments: List[str], environment: Dict[str, str], stdout: Optional[str], code: int
) -> None:
    if stdout is None:
        completed = _run(arguments, **environment)
    else:
        with open(stdout, "w") as sink:
            completed = _run(arguments, sink, **environment)
    assert completed.returncode == code, completed.stderr
    if code == Exit.SUCCESS:
        assert completed.stdout.startswith(("18B20_C (DS18B20): ", "vorlan 0."))
    else:
        # A failure says why on stderr, in a line or two, without a traceback.
        assert completed.stderr.strip() and "Traceback" not in completed.stderr
        if stdout is None:
            assert completed.stdout == ""


@pytest.mark.parametrize("arguments", [["list"], ["sensor"]])
def test_a_closed_stdout_ends_the_run_quietly(arguments: List[str]) -> None:
    # As with "| head -1" once head has gone: the reader's end is closed
    # before anything is written.
    reader, writer = os.pipe()
    os.close(reader)
    try:
        completed = _run(arguments, writer, VORLAN_SIMULATED_CARDS="16")
    finally:
        os.close(writer)
    assert (completed.returncode, completed.stderr) == (Exit.OUTPUT_CLOSED, "")


@pytest.mark.parametrize(
    ("arguments", "pointer"),
    [
        (["read"], "vorlan read"),
        (["read", "--count", "960", "-o", "k.csv"], "vorlan read --count 960 -o k.csv"),
        (["--simulated", "record", "--format", "csv-long", "-o", "k.csv"],
         "vorlan --simulated record --format csv-long -o k.csv"),
        (["--library", "my lib.so", "read", "-o", "k.csv"],
         "vorlan --library 'my lib.so' read -o k.csv"),
    ],
)
def test_read_and_record_point_at_the_tool_and_write_nothing(
    tmp_path: Path, arguments: List[str], pointer: str
) -> None:
    precious = tmp_path / "k.csv"
    precious.write_text("precious\n")
    # No library is loaded either: the pointer comes before any card is touched.
    completed = _run(arguments, cwd=tmp_path, VORLAN_LIBRARY="no-such-dir/x.so")
    assert completed.returncode == Exit.USAGE
    assert completed.stdout == ""
    lines = completed.stderr.splitlines()
    assert len(lines) == 1 and lines[0].endswith(pointer), completed.stderr
    assert sorted(tmp_path.iterdir()) == [precious]
    assert precious.read_text() == "precious\n"


def test_the_exit_codes_are_the_tools() -> None:
    if not TOOL_SOURCES.is_dir():
        pytest.skip("the tool's sources are not beside the package")
    tool = {}
    for source in sorted(TOOL_SOURCES.rglob("*.[ch]pp")):
        for name, value in re.findall(r"\bkExit(\w+)\s*=\s*(\d+)", source.read_text()):
            tool[re.sub(r"(?<!^)(?=[A-Z])", "_", name).upper()] = int(value)
    assert tool, "no kExit... codes found in the tool's sources"
    assert {code.name: code.value for code in Exit} == tool
