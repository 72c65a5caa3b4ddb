"""Collecting blocks of measured values from the simulated card's stream."""

from __future__ import annotations

import math
from array import array
from pathlib import Path
from typing import Any, List

import pytest

import vorlan

# The simulated card: report k is a frame of three samples of eight
# channels (sines of 1, 2, 5 and 10 Hz, ramps of 16, 32, 64 and 128 per
# sample), 3000 samples a second; every thousandth report is a marker.
CHANNELS = 8
SAMPLES_PER_FRAME = 3
SAMPLES_PER_SECOND = 3000
SINE_HZ = (1, 2, 5, 10)
RAMP_STEP = (16, 32, 64, 128)
VALUES_PER_FRAME = CHANNELS * SAMPLES_PER_FRAME
OVERSHOOT = 47
U = vorlan.VALUE_UNWRITTEN


def channel_value(channel: int, sample: int) -> int:
    if channel < len(SINE_HZ):
        wave = math.sin(2 * math.pi * SINE_HZ[channel] * (sample / SAMPLES_PER_SECOND))
        return math.floor(32768 + 30000 * wave + 0.5)
    return sample * RAMP_STEP[channel - len(SINE_HZ)] % 65536


def report_positions(k: int) -> List[int]:
    """What report k puts into the data positions: one unwritten, or a frame's values."""
    if k % 1000 == 999:
        return [U]
    return [
        channel_value(j % CHANNELS, k * SAMPLES_PER_FRAME + j // CHANNELS)
        for j in range(VALUES_PER_FRAME)
    ]


@pytest.mark.parametrize("count", [4, 32, 960, 81920])
def test_a_block_holds_its_positions_and_the_rest_of_its_last_frame(
    card: vorlan.Card, count: int
) -> None:
    block = card.read_block(count)
    assert block.positions == count
    assert count <= len(block.values) <= count + OVERSHOOT
    # Every position is a frame's value or marked as unwritten, never 0.
    assert all(0 <= v <= 65535 or v == U for v in block.values)


@pytest.mark.parametrize(
    ("count", "error"),
    [
        (0, ValueError),  # read as 4
        (31, ValueError),  # read as 4
        (100, ValueError),  # read as 96
        (81921, ValueError),  # read as 81920
        (2097152, ValueError),  # bit 21 alone: read as 4
        (2098112, ValueError),  # read as 960
        (-1, ValueError),
        (True, TypeError),
        (960.0, TypeError),
        ("960", TypeError),
    ],
)
def test_a_count_the_library_reads_differently_is_refused(
    scripted: Any, count: Any, error: type
) -> None:
    library = scripted(GetZunData=1)
    with pytest.raises(error):
        vorlan.Card(0).read_block(count)
    with pytest.raises(error):
        next(vorlan.Card(0).stream(count))
    assert not library.calls


def test_block_describes_the_last_frame(card: vorlan.Card) -> None:
    block = card.read_block(96)
    assert block.result == 1
    assert block.info == (1, 8, 3, 0, 34)
    assert block.kind == 34
    assert block.tail_words[1] == 1000
    # No read failed: position 0 holds the card's value.
    assert (block.failure_mark, block.unsure) == (False, ())


@pytest.mark.parametrize(("count", "blocks"), [(32, 1100), (1024, 100), (81920, 3)])
def test_every_value_stands_in_its_place_across_markers_and_blocks(
    fresh_process: Any, tmp_path: Path, count: int, blocks: int
) -> None:
    # A fresh process, so the card's report numbers stay within the 16 bits
    # of the tail word that names the last frame of the stream.
    stream = tmp_path / "stream"
    shape = fresh_process(
        f"""
        from array import array
        values, shape = array("i"), []
        for block in vorlan.Card(0).stream({count}, blocks={blocks}):
            written = bytes(v != vorlan.VALUE_UNWRITTEN for v in block.values)
            shape.append([len(block.values), list(block.unwritten), block.written == written])
            values.extend(block.values)
        open({str(stream)!r}, "wb").write(values.tobytes())
        print(json.dumps([block.tail_words[0], shape]))
        """
    )
    last_frame, blocks_seen = shape
    values = array("i")
    values.frombytes(stream.read_bytes())
    assert all(count <= length <= count + OVERSHOOT for length, _, _ in blocks_seen)
    assert all(mask_matches for _, _, mask_matches in blocks_seen)

    # The reports the blocks took, back from the last frame to the first
    # position: every value in its place, every marker one unwritten
    # position, nothing lost or doubled at a block boundary.
    expected: List[int] = []
    k = last_frame
    tail = [U] if values[-1] == U else []  # the stream's last report was a marker
    while len(expected) + len(tail) < len(values):
        expected[:0] = report_positions(k)
        k -= 1
    assert expected + tail == values.tolist()
    markers = sum(len(unwritten) for _, unwritten, _ in blocks_seen)
    assert markers >= 2


def test_values_are_a_buffer_numpy_shares(card: vorlan.Card) -> None:
    numpy = pytest.importorskip("numpy")
    block = card.read_block(81920)
    assert isinstance(block.values, array) and block.values.itemsize == 4
    shared = numpy.asarray(block.values)
    assert shared.dtype == numpy.int32
    shared[5] = 12345
    assert block.values[5] == 12345  # the same memory, not a copy
    written = numpy.frombuffer(block.written, dtype=bool)
    assert list(numpy.flatnonzero(~written)) == list(block.unwritten)
    # The written values fall into the eight channels; a marker report took
    # the place of a frame, so one step of each ramp spans four samples.
    ramp = shared[written].reshape(-1, CHANNELS)[:, 4].astype(numpy.int64)
    assert set(numpy.diff(ramp) % 65536) == {16, 4 * 16}


@pytest.mark.parametrize(
    ("values", "unwritten"),
    [
        ([], ()),
        ([1, 2, 3], ()),
        ([U, 1, U, U], (0, 2, 3)),
        # 32-bit readings whose top byte is the mark's, but which are not it.
        ([-(2**31) + 1, -(2**31) + 2**24 - 1, 0x80, U], (3,)),
        ([-1, 0x80000000 - 2**32 + 0x100, U, -2], (2,)),
    ],
)
def test_unwritten_positions_are_found_exactly(values: List[int], unwritten: tuple) -> None:
    block = vorlan.Block(1, array("i", values), len(values), (1, 0, 0, 0, 34), (0, 0), (0, 0))
    assert block.unwritten == unwritten
    assert block.written == bytes(0 if n in unwritten else 1 for n in range(len(values)))


@pytest.mark.parametrize(
    ("filled", "positions", "last_kind", "used"),
    [
        (20, 32, 34, 32),  # a short block still has all its positions
        (60, 32, 34, 60),  # the last frame ran past the count: kept
        (36, 960, 38, 36),  # kind 38 ended the call at 32 positions
        (36, 4, 38, 36),  # and raised a count below 32 to 32
        (10, 960, 38, 32),
    ],
)
def test_a_block_ends_where_the_call_stopped(
    filled: int, positions: int, last_kind: int, used: int
) -> None:
    from vorlan.card import _used

    values = array("i", [7] * filled + [U] * (max(positions, 32) + OVERSHOOT - filled))
    assert _used(values, positions, last_kind) == used


class FailingReadsLibrary:
    """Stands in for the library's GetZunData: plays a script of frames and failed reads.

    A frame writes its values at the write index and moves it on; a failed
    read writes the failure mark 1 into values[0] and leaves the index where
    it was, as the library does. The third failed read ends the call with 255.
    """

    FRAME_INFO = (1, 8, 3, 0, 34)

    def __init__(self, script: List[Any]) -> None:
        self.script = script

    def GetZunData(self, _slot, values, count, info, _tail_words, _tail_bytes) -> int:
        index, failures = 0, 0
        for event in self.script:
            if event == "fail":
                values[0] = 1
                failures += 1
                if failures == 3:
                    return 255
                continue
            for offset, value in enumerate(event):
                values[index + offset] = value
            index += len(event)
            info[:] = self.FRAME_INFO
            if index >= vorlan.fill_limit(count):
                break
        return info[0]


FRAME_A = [4096] + list(range(1, 24))
FRAME_B = list(range(100, 124))


@pytest.mark.parametrize(
    ("script", "first", "mark"),
    [
        pytest.param([FRAME_A, FRAME_B], 4096, False, id="no failure"),
        # The card sent 4096 at position 0; the failed read after it wrote 1 there.
        pytest.param([FRAME_A, "fail", FRAME_B], 1, True, id="frame, failed read, frame"),
        # A frame written at position 0 after the failure replaces the mark.
        pytest.param(["fail", FRAME_A, FRAME_B], 4096, False, id="failed read, frame, frame"),
        pytest.param([FRAME_A, "fail", "fail", "fail"], 1, True, id="three failed reads"),
        pytest.param(["fail", "fail", "fail"], 1, True, id="nothing but failed reads"),
    ],
)
def test_a_failed_read_marks_position_0_as_unsure(
    monkeypatch: pytest.MonkeyPatch, script: List[Any], first: int, mark: bool
) -> None:
    from vorlan import _library

    monkeypatch.setattr(_library, "_current", FailingReadsLibrary(script))
    monkeypatch.setattr(_library, "_forgotten", set())
    block = vorlan.Card(0).read_block(32)
    # values[0] stays as the library left it; the block says what it may be.
    assert block.values[0] == first
    assert block.failure_mark is mark
    assert block.unsure == ((0,) if mark else ())
    assert 0 not in block.unwritten
    written = [v for v in script if v != "fail"]
    after_0 = [v for frame in written for v in frame][1:]
    assert block.values[1 : 1 + len(after_0)].tolist() == after_0
    assert all(v == U for v in block.values[1 + len(after_0) :])
