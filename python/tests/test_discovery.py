"""Finding cards and reading the library's card list."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

import vorlan
from vorlan.discovery import parse_card_list


def test_the_simulated_card_is_found() -> None:
    assert vorlan.find_cards() == [vorlan.CardInfo(0, "Vorlan (simulated)", "Simulated card 1")]
    assert vorlan.card_count() == 1


@pytest.mark.parametrize(
    ("listing", "count", "expected"),
    [
        pytest.param(b"", 0, [], id="no card"),
        pytest.param(
            b"A,one\rB,two\r",
            2,
            [vorlan.CardInfo(0, "A", "one"), vorlan.CardInfo(1, "B", "two")],
            id="two cards",
        ),
        pytest.param(b"A,one\rstale\0\0", 1, [vorlan.CardInfo(0, "A", "one")], id="bytes behind"),
        pytest.param(b",\r", 1, [vorlan.CardInfo(0, "", "")], id="strings missing"),
        pytest.param(
            "Zürich,a,b\r".encode() + b"\xff,x\r",
            2,
            [vorlan.CardInfo(0, "Zürich", "a,b"), vorlan.CardInfo(1, "\ufffd", "x")],
            id="utf-8, comma in product, invalid byte",
        ),
    ],
)
def test_card_list_parsing(listing: bytes, count: int, expected: list) -> None:
    assert parse_card_list(listing + bytes(3200 - len(listing)), count) == expected


def test_command_line_lists_every_card() -> None:
    completed = subprocess.run(
        [sys.executable, "-m", "vorlan"],
        env=dict(os.environ, VORLAN_SIMULATED_CARDS="3"),
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.splitlines() == [
        f"slot {n}: Vorlan (simulated), Simulated card {n + 1}" for n in range(3)
    ]
