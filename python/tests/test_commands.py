"""Parameter commands and raw reports."""

from __future__ import annotations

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
    "send",
    [
        pytest.param(lambda card: card.param(1, bytes(13)), id="param 13 bytes"),
        pytest.param(lambda card: card.param(1, bytes(15)), id="param 15 bytes"),
        pytest.param(lambda card: card.param(256, bytes(14)), id="param code 256"),
        pytest.param(lambda card: card.write_raw(bytes(15)), id="raw 15 bytes"),
        pytest.param(lambda card: card.write_raw(bytes(17)), id="raw 17 bytes"),
    ],
)
def test_wrong_sizes_are_refused_before_sending(
    scripted, send: Callable[[vorlan.Card], Any]
) -> None:
    library = scripted(SetZunParam=1, SetZunOnce=1)
    with pytest.raises(ValueError):
        send(vorlan.Card(0))
    assert not library.calls
