"""Failure results and the exceptions that stand for them."""

from __future__ import annotations

from typing import Any, Callable, Dict, Type

import pytest

import vorlan

EVERY_SLOT_CALL: Dict[str, Callable[[vorlan.Card], Any]] = {
    "read_block": lambda card: card.read_block(),
    "param": lambda card: card.param(1, bytes(14)),
    "read_raw": lambda card: card.read_raw(),
    "write_raw": lambda card: card.write_raw(bytes(16)),
}


def test_open_of_an_empty_slot() -> None:
    with pytest.raises(vorlan.NoCardInSlotError) as raised:
        vorlan.Card(5).open()
    assert raised.value.code == -1
    assert raised.value.meaning == "slot 5 holds no card"
    assert str(raised.value) == "slot 5 holds no card (-1)"


@pytest.mark.parametrize("use", EVERY_SLOT_CALL.values(), ids=EVERY_SLOT_CALL.keys())
def test_calls_on_an_empty_slot(use: Callable[[vorlan.Card], Any]) -> None:
    with pytest.raises(vorlan.NoCardError) as raised:
        use(vorlan.Card(5))
    assert raised.value.code == -258
    assert str(raised.value) == "no card could be opened for slot 5 (-258)"


def _frame_number(card: vorlan.Card) -> int:
    return card.read_block(32).tail_words[0]


@pytest.mark.parametrize(
    "reuse",
    [
        pytest.param(lambda card: card.read_block(32), id="read_block"),
        pytest.param(lambda card: card.open(), id="open"),
        pytest.param(lambda card: card.param(1, bytes(14)), id="param"),
        pytest.param(lambda card: card.sensor(), id="sensor"),
        pytest.param(lambda card: card.read_raw(), id="read_raw"),
        pytest.param(lambda card: card.close(), id="close again"),
    ],
)
def test_a_closed_card_is_used_again_without_failing_or_pausing(
    reuse: Callable[[vorlan.Card], Any]
) -> None:
    # The simulated card keeps streaming on the virtual clock: a 2000 ms
    # pause would show as a jump of 2000 in the frame numbers.
    card = vorlan.Card(0)
    before = _frame_number(card)
    for _ in range(3):
        card.close()
        reuse(card)
    assert (_frame_number(card) - before) % 65536 < 100


def test_with_blocks_in_a_row(fresh_process) -> None:
    result = fresh_process(
        """
        frames = []
        for _ in range(3):
            with vorlan.Card(0) as card:
                frames.append(outcome(lambda: card.read_block(32).tail_words[0]))
        print(json.dumps(frames))
        """
    )
    assert all("value" in frame for frame in result), result
    first, second, third = (frame["value"] for frame in result)
    assert 0 < second - first < 10 and 0 < third - second < 10


@pytest.mark.parametrize(
    ("make", "error"),
    [
        (lambda: vorlan.Card(-1), ValueError),
        (lambda: vorlan.Card(16), ValueError),
        (lambda: vorlan.Card(True), TypeError),
        (lambda: vorlan.Card(0.0), TypeError),
        (lambda: vorlan.Card("0"), TypeError),
    ],
)
def test_slots_are_ints_within_the_table(make: Callable[[], Any], error: type) -> None:
    with pytest.raises(error):
        make()


def test_open_failure_names_no_cause_it_cannot_know(scripted) -> None:
    scripted(OpenZunDevice=-257)
    with pytest.raises(vorlan.OpenFailedError) as raised:
        vorlan.Card(3).open()
    assert "removed" not in str(raised.value)
    assert str(raised.value).startswith("no card could be opened in slot 3")


@pytest.mark.parametrize(
    ("results", "use", "error"),
    [
        ({"FindDevice": -1}, lambda: vorlan.card_count(), vorlan.HidInitError),
        ({"FindZunDevice": -1}, lambda: vorlan.find_cards(), vorlan.HidInitError),
        ({"OpenZunDevice": -257}, lambda: vorlan.Card(2).open(), vorlan.OpenFailedError),
        ({"OpenZunDevice": 3}, lambda: vorlan.Card(2).open(), vorlan.VorlanError),
        ({"GetZunData": -1}, lambda: vorlan.Card(0).read_block(), vorlan.NoValidFrameError),
        ({"ZunSencer": -1}, lambda: vorlan.Card(0).sensor(), vorlan.ReadError),
        ({"SetZunParam": -1}, lambda: vorlan.Card(0).param(5, bytes(14)), vorlan.WriteError),
        ({"SetZunParam": 0}, lambda: vorlan.Card(0).param(5, bytes(14)), vorlan.WriteError),
        ({"SetZunParam": -1}, lambda: vorlan.Card(0).param(0, bytes(14)), vorlan.WriteError),
        ({"SetZunOnce": -1}, lambda: vorlan.Card(0).write_raw(bytes(16)), vorlan.WriteError),
        ({"SetZunOnce": 0}, lambda: vorlan.Card(0).write_raw(bytes(16)), vorlan.WriteError),
    ],
)
def test_failure_results(
    scripted, results: Dict[str, int], use: Callable[[], Any], error: Type[Exception]
) -> None:
    scripted(**results)
    with pytest.raises(error) as raised:
        use()
    assert raised.value.code == next(iter(results.values()))


@pytest.mark.parametrize(
    ("results", "use", "value"),
    [
        # Code 0 sent and a write of nothing both give 0: taken as sent.
        ({"SetZunParam": 0}, lambda: vorlan.Card(0).param(0, bytes(14)), None),
        ({"GetZunData": 255}, lambda: vorlan.Card(0).read_block().result, 255),
        ({"GetZunOnce": 1}, lambda: vorlan.Card(0).read_raw(), vorlan.RawReport(bytes(64), 1)),
        ({"CloseZunDevice": 0}, lambda: vorlan.Card(0).close(), False),
    ],
)
def test_ambiguous_results_are_data(
    scripted, results: Dict[str, int], use: Callable[[], Any], value: Any
) -> None:
    scripted(**results)
    assert use() == value


def test_without_any_card(fresh_process) -> None:
    result = fresh_process(
        """
        card = vorlan.Card(0)
        print(json.dumps([
            outcome(vorlan.card_count),
            outcome(vorlan.find_cards),
            outcome(card.open),
            outcome(card.read_block),
            outcome(card.sensor),
        ]))
        """,
        VORLAN_SIMULATED_CARDS="0",
    )
    no_card = {
        "error": "NoCardError",
        "code": -258,
        "text": "no card could be opened for slot 0 (-258)",
    }
    assert result == [{"value": 0}, {"value": []}, no_card, no_card, no_card]
