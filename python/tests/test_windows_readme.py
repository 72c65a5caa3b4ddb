"""The Python example of the Windows zips' README.txt, run as written.

The example loads vorlan.dll, which Linux has not: it is run on the
simulated card library of this build instead, the only line changed. Two
cards must come out one a line (a bare carriage return between them would
make a console show only the last), and the block must be read.
"""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parents[2]
README = SOURCE_ROOT / "packaging" / "windows" / "README.txt"


def _example() -> str:
    text = README.read_text()
    start = text.index("Python example (ctypes)")
    end = text.index("  The tool does the same", start)
    lines = text[start:end].splitlines()[1:]
    return "\n".join(line[2:] for line in lines) + "\n"


def test_the_readmes_python_example_lists_each_card_on_its_own_line() -> None:
    example = _example()
    loading = 'ctypes.CDLL(r"C:\\path\\to\\vorlan.dll")'
    assert loading in example
    library = os.environ["VORLAN_LIBRARY"]
    example = example.replace(loading, f"ctypes.CDLL({library!r})")
    environment = dict(os.environ, VORLAN_SIMULATED_CARDS="2", VORLAN_SIMULATED_CLOCK="virtual")
    completed = subprocess.run(
        [sys.executable, "-c", example], env=environment, capture_output=True, text=True,
        timeout=60, check=True,
    )
    lines = completed.stdout.splitlines()
    assert lines[:3] == [
        "2 card(s)",
        "slot 0 Vorlan (simulated),Simulated card 1",
        "slot 1 Vorlan (simulated),Simulated card 2",
    ]
    assert "\r" not in completed.stdout
    assert re.fullmatch(r"result \d+ kind 34", lines[3]), lines
