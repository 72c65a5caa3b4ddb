"""Parameter commands and raw reports."""

from __future__ import annotations

from array import array
from typing import Any, Callable

import pytest

import vorlan


def test_parameter_command_is_accepted(card: vorlan.Card) -> None:
    card.param(0x21, bytes(range(14)))
    assert card.read_block(32).kind == 34


def test_raw_reports_go_out_and_come_in(card: vorlan.Card) -> None:
    card.write_raw(bytes(range(16)))
    # Writing closed the card; reading opens it again after a new search.
    report = card.read_raw()
    assert len(report.data) == 64
    assert report.data[:4] == bytes([0xFB, 0x6D, 34, 1])
    assert report.result == 1


@pytest.mark.parametrize(
    ("send", "error"),
    [
        pytest.param(lambda card: card.param(1, bytes(13)), ValueError, id="param 13 bytes"),
        pytest.param(lambda card: card.param(1, bytes(15)), ValueError, id="param 15 bytes"),
        pytest.param(lambda card: card.param(256, bytes(14)), ValueError, id="param code 256"),
        pytest.param(lambda card: card.param(5, 14), TypeError, id="param an int as data"),
        pytest.param(lambda card: card.param(5, "x" * 14), TypeError, id="param a text as data"),
        pytest.param(lambda card: card.param(5, list(range(14))), TypeError, id="param a list"),
        pytest.param(lambda card: card.param(True, bytes(14)), TypeError, id="param code True"),
        pytest.param(lambda card: card.param(1.0, bytes(14)), TypeError, id="param code 1.0"),
        pytest.param(lambda card: card.write_raw(bytes(15)), ValueError, id="raw 15 bytes"),
        pytest.param(lambda card: card.write_raw(bytes(17)), ValueError, id="raw 17 bytes"),
        pytest.param(lambda card: card.write_raw(16), TypeError, id="raw an int as data"),
        pytest.param(lambda card: card.write_raw(None), TypeError, id="raw None"),
    ],
)
def test_wrong_data_is_refused_before_sending(
    scripted, send: Callable[[vorlan.Card], Any], error: type
) -> None:
    library = scripted(SetZunParam=1, SetZunOnce=1)
    with pytest.raises(error):
        send(vorlan.Card(0))
    assert not library.calls


@pytest.mark.parametrize(
    "data",
    [bytes(range(16)), bytearray(range(16)), memoryview(bytes(range(16))), array("B", range(16))],
    ids=["bytes", "bytearray", "memoryview", "array"],
)
def test_any_bytes_like_object_is_data(scripted, data: Any) -> None:
    library = scripted(SetZunParam=7, SetZunOnce=1)
    vorlan.Card(0).param(7, data[:14])
    vorlan.Card(0).write_raw(data)
    assert library.calls == {"SetZunParam": 1, "SetZunOnce": 1}
