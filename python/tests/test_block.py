"""Collecting blocks of measured values from the simulated card's stream."""

from __future__ import annotations

from typing import List

import pytest

import vorlan

CHANNELS = 8
SINES = range(0, 4)
RAMPS = range(4, 8)


@pytest.mark.parametrize(
    ("count", "positions"),
    [(0, 4), (31, 4), (32, 32), (100, 96), (81920, 81920), (10**6, 81920)],
)
def test_effective_count(count: int, positions: int) -> None:
    assert vorlan.effective_count(count) == positions


def test_negative_count_is_refused(card: vorlan.Card) -> None:
    with pytest.raises(ValueError):
        card.read_block(-1)


@pytest.mark.parametrize(("count", "positions"), [(10, 4), (100, 96), (10**6, 81920)])
def test_block_has_the_effective_count_of_values(
    card: vorlan.Card, count: int, positions: int
) -> None:
    assert len(card.read_block(count).values) == positions


def test_block_describes_the_last_frame(card: vorlan.Card) -> None:
    block = card.read_block(96)
    assert block.result == 1
    assert block.info == (1, 8, 3, 0, 34)
    assert block.kind == 34
    assert block.tail_words[1] == 1000
    assert block.tail_bytes == (0, 0)


def _channel(values: List[int], channel: int) -> List[int]:
    return values[channel::CHANNELS]


def _is_plausible(values: List[int]) -> bool:
    for channel in SINES:
        if not all(2768 <= v <= 62768 for v in _channel(values, channel)):
            return False
    for channel in RAMPS:
        samples = _channel(values, channel)
        steps = {(b - a) % 65536 for a, b in zip(samples, samples[1:])}
        # A sawtooth rises by the same step each sample, wrapping at 65536.
        if len(steps) != 1 or not 0 < steps.pop() < 32768:
            return False
    return True


def test_values_follow_the_card_channels(card: vorlan.Card) -> None:
    # One report in a thousand is a marker: it uses up a position and
    # shifts the values behind it off their channels. Of two blocks of four
    # reports in a row, at most one holds it.
    blocks = [card.read_block(96).values for _ in range(2)]
    assert all(0 <= v <= 65535 for values in blocks for v in values)
    assert any(_is_plausible(values) for values in blocks)
