"""Finding cards and reading the library's card list."""

from __future__ import annotations

from typing import List

import pytest

import vorlan
from vorlan.discovery import parse_card_list


def test_the_simulated_card_is_found() -> None:
    assert vorlan.find_cards() == [
        vorlan.CardInfo(
            0, "Vorlan (simulated)", "Simulated card 1", serial="SIM-0001", path="simulated:1"
        )
    ]
    assert vorlan.find_cards()[0].identity == "SIM-0001"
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


def test_on_windows_names_are_latin_1(monkeypatch: pytest.MonkeyPatch) -> None:
    # vorlan.dll writes "Zürich" as msvcrt's "C" locale does, one byte per
    # character: Z \xfc r i c h. As UTF-8 that byte would be no character.
    monkeypatch.setattr("sys.platform", "win32")
    listing = "Zürich,Meßkarte\r".encode("latin-1")
    cards = parse_card_list(listing + bytes(3200 - len(listing)), 1)
    assert _names(cards) == [(0, "Zürich", "Meßkarte", False)]
