"""Finding cards, reading the library's card list, and the command line."""

from __future__ import annotations

import os
import subprocess
import sys
from typing import Dict, List, Optional

import pytest

import vorlan
from vorlan.discovery import parse_card_list


def test_the_simulated_card_is_found() -> None:
    assert vorlan.find_cards() == [vorlan.CardInfo(0, "Vorlan (simulated)", "Simulated card 1")]
    assert vorlan.card_count() == 1


def _names(cards: List[vorlan.CardInfo]) -> List[tuple]:
    return [(c.slot, c.manufacturer, c.product, c.note is not None) for c in cards]


@pytest.mark.parametrize(
    ("listing", "count", "expected"),
    [
        pytest.param(b"", 0, [], id="no card"),
        pytest.param(
            b"A,one\rB,two\r", 2, [(0, "A", "one", False), (1, "B", "two", False)], id="two cards"
        ),
        pytest.param(b"A,one\r\0stale\rx,y", 1, [(0, "A", "one", False)], id="bytes behind"),
        pytest.param(b",\r", 1, [(0, "", "", False)], id="strings missing"),
        pytest.param(
            "Zürich,x\r".encode() + b"\xff,x\r",
            2,
            [(0, "Zürich", "x", False), (1, "\ufffd", "x", False)],
            id="utf-8, invalid byte",
        ),
        pytest.param(
            b"A,B,C\rD,E\r",
            2,
            [(0, None, None, True), (1, "D", "E", False)],
            id="comma inside a name: that card's names unknown",
        ),
        pytest.param(
            b"A,o\rne\rB,two\r",
            2,
            [(0, None, None, True), (1, None, None, True)],
            id="carriage return inside a name: no name placed",
        ),
        pytest.param(
            b"A,one\rB,t",
            2,
            [(0, None, None, True), (1, None, None, True)],
            id="list cut short",
        ),
    ],
)
def test_card_list_parsing(listing: bytes, count: int, expected: list) -> None:
    assert _names(parse_card_list(listing + bytes(3200 - len(listing)), count)) == expected


def _run(arguments: List[str], stdout: Optional[str] = None, **environment: str):
    sink = open(stdout, "w") if stdout else subprocess.PIPE
    try:
        return subprocess.run(
            [sys.executable, "-m", "vorlan", *arguments],
            env=dict(os.environ, **environment),
            stdout=sink,
            stderr=subprocess.PIPE,
            text=True,
            timeout=60,
        )
    finally:
        if stdout:
            sink.close()


def test_command_line_lists_every_card() -> None:
    completed = _run(["list"], VORLAN_SIMULATED_CARDS="3")
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.splitlines() == [
        f"slot {n}: Vorlan (simulated), Simulated card {n + 1}" for n in range(3)
    ]


@pytest.mark.parametrize(
    ("arguments", "environment", "stdout", "code"),
    [
        pytest.param(["sensor"], {}, None, 0, id="sensor"),
        pytest.param(["--version"], {}, None, 0, id="version"),
        pytest.param([], {}, None, 2, id="no command"),
        pytest.param(["frobnicate"], {}, None, 2, id="unknown command"),
        pytest.param(["read", "--count", "100"], {}, None, 2, id="count read differently"),
        pytest.param(["read", "--slot", "16"], {}, None, 2, id="slot outside the table"),
        pytest.param(["list"], {"VORLAN_SIMULATED_CARDS": "0"}, None, 3, id="list without a card"),
        pytest.param(["read"], {"VORLAN_SIMULATED_CARDS": "0"}, None, 3, id="read without a card"),
        pytest.param(["read", "--slot", "2"], {}, None, 3, id="read an empty slot"),
        pytest.param(["list"], {"VORLAN_LIBRARY": "no-such-dir/x.so"}, None, 4, id="no library"),
        pytest.param(["list"], {}, "/dev/full", 5, id="list to a full device"),
        pytest.param(["read", "--count", "81920"], {}, "/dev/full", 5, id="read to a full device"),
        pytest.param(["read", "-o", "no-such-dir/out.csv"], {}, None, 5, id="output not openable"),
    ],
)
def test_command_line_exit_codes(
    arguments: List[str], environment: Dict[str, str], stdout: Optional[str], code: int
) -> None:
    completed = _run(arguments, stdout, **environment)
    assert completed.returncode == code, completed.stderr
    if code == 0:
        assert completed.stdout.startswith(("DS18B20: ", "vorlan 0."))
    else:
        # A failure says why on stderr and leaves no partial output.
        assert completed.stderr.strip()
        if stdout is None:
            assert completed.stdout == ""


@pytest.mark.parametrize(
    ("form", "rows"),
    [("csv-wide", 1 + 2), ("csv-long", 1 + 2 * 96)],
)
def test_command_line_reads_blocks(form: str, rows: int) -> None:
    completed = _run(["--simulated", "read", "--count", "96", "--blocks", "2", "--format", form])
    assert completed.returncode == 0, completed.stderr
    lines = completed.stdout.splitlines()
    assert len(lines) == rows
    if form == "csv-wide":
        header = lines[0].split(",")
        assert header[:2] == ["block", "result"] and header[-1] == f"value_{96 + 47 - 1}"
        assert all(len(line.split(",")) == len(header) for line in lines)
    else:
        assert lines[0] == "block,position,value,written"
        assert lines[1].startswith("1,0,") and lines[-1].startswith("2,95,")
