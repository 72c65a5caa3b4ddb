"""One card, addressed by its slot."""

from __future__ import annotations

import ctypes
import operator
from array import array
from types import TracebackType
from typing import Any, Iterator, Optional, Type

from ._library import call_for_slot
from .errors import error_for, no_sensor_frame
from .header import (
    DATA_VALUES_MAX,
    FILL_LIMIT_KIND,
    FILL_LIMIT_MAX,
    INFO_SIZE,
    KIND38_FILL_LIMIT,
    PARAM_DATA_SIZE,
    RAW_DATA_SIZE,
    RAW_VALUES_SIZE,
    SENSOR_NAME_SIZE,
    SENSOR_VALUES_SIZE,
    SLOT_COUNT,
    TAIL_BYTES_SIZE,
    TAIL_WORDS_SIZE,
    VALUE_UNWRITTEN,
    data_values_size,
    fill_limit,
)
from .records import SENSOR_READINGS, Block, RawReport, SensorReading

MAX_COUNT = FILL_LIMIT_MAX
"""The most data positions one block can have."""

# A record may start at the last position of a block and writes up to 48
# values.
OVERSHOOT = DATA_VALUES_MAX - FILL_LIMIT_MAX
"""The most values a block holds beyond its count: the rest of its last frame."""

FAILURE_MARK = 1
"""What GetZunData writes into ``values[0]`` when a read of the call fails."""

# A C int: 32 bits on every platform the library runs on.
_INT32 = "i"
assert array(_INT32).itemsize == 4


def integer(value: Any, what: str) -> int:
    """Returns ``value`` as an int; a bool, a float or a text raises TypeError."""
    if isinstance(value, bool):
        raise TypeError(f"{what} must be an integer, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}") from None


def checked_count(count: Any) -> int:
    """Returns ``count`` when the library reads it as that many positions.

    The library reads only bits 5 to 20 of a count, takes a count without
    them as 4 and reads at most 81920 (``fill_limit``), so a count it would
    read as another number of positions raises ValueError naming the counts
    it does read.
    """
    count = integer(count, "count")
    positions = fill_limit(count)
    if count == positions:
        return count
    if 0 <= count < 32:
        meaning = "ask for 4 or 32"
    elif 0 <= count <= FILL_LIMIT_MAX:
        lower = count - count % 32
        meaning = f"ask for {lower} or {lower + 32}"
    else:
        meaning = f"counts are 4, or multiples of 32 up to {FILL_LIMIT_MAX}"
    raise ValueError(
        f"the library would read a count of {count} as {positions} positions: {meaning}"
    )


def _used(values: "array[int]", positions: int, last_kind: int) -> int:
    # The positions the call used up: the fill limit (32 once a kind-38
    # record set it), or up to the last value of a frame that ran past it.
    limit = KIND38_FILL_LIMIT if last_kind == FILL_LIMIT_KIND else positions
    end = len(values)
    while end > limit and values[end - 1] == VALUE_UNWRITTEN:
        end -= 1
    return end


def _exact_bytes(data: Any, size: int, what: str) -> "ctypes.Array[ctypes.c_uint8]":
    # Only a bytes-like object is data: bytes(14) would turn an int into 14
    # zero bytes and send them.
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(
            f"{what} must be a bytes-like object, not {type(data).__name__}"
        ) from None
    if view.nbytes != size:
        raise ValueError(f"{what} must be exactly {size} bytes, got {view.nbytes}")
    return (ctypes.c_uint8 * size).from_buffer_copy(view.tobytes())


class Card:
    """The card in one slot.

    Every method opens the card by itself when it is not open, so ``open``
    is only needed to find out early whether the slot holds a card. Slots
    are filled by the last search in the order the operating system lists
    the cards; the first call of a process searches (after a 2000 ms
    pause). Used as a context manager, the card is closed on leaving; it
    can be used again afterwards, also in a new ``with`` block.

    Calls are serialised by the package's lock: the library itself is not
    safe to call from two threads at once.
    """

    def __init__(self, slot: int) -> None:
        slot = integer(slot, "slot")
        if not 0 <= slot < SLOT_COUNT:
            raise ValueError(f"slot must be 0 to {SLOT_COUNT - 1}, got {slot}")
        self.slot = slot

    def __repr__(self) -> str:
        return f"Card({self.slot})"

    def __enter__(self) -> "Card":
        return self

    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()

    def _call(self, function: str, *args: Any) -> int:
        return call_for_slot(self.slot, function, self.slot, *args)

    def _check(self, function: str, result: int) -> None:
        if result < 0:
            raise error_for(function, result, self.slot)

    def open(self) -> None:
        """Opens the card, opening it again when it is open.

        When the last search found no card, or an earlier failure asked for
        a new search, it first pauses 2000 ms and searches anew.

        Raises:
            NoCardInSlotError: the slot holds no card.
            OpenFailedError: the card recorded in the slot could not be opened.
            NoCardError: the search found no card at all.
        """
        result = self._call("OpenZunDevice")
        if result != self.slot:
            raise error_for("OpenZunDevice", result, self.slot)

    def close(self) -> bool:
        """Closes the card; True when a card was open.

        The library forgets the slot's card with it. The next call on the
        slot through this package searches for the cards first (without the
        library's 2000 ms pause), so the card can be used again at once;
        that search also numbers the cards anew, and other open cards are
        opened again by their next call, which drops the reports waiting in
        their queue.
        """
        return self._call("CloseZunDevice") == 1

    def read_block(self, count: int = 960) -> Block:
        """Collects a block of measured values.

        Reads report after report, each waiting at most 1000 ms, until
        ``count`` data positions are used up. A card sends acquisition
        frames of 24 values each, so a block of 960 positions takes 40
        frames. ``count`` is 4 or a multiple of 32 up to 81920: the library
        would read any other count as another number of positions.

        Raises:
            TypeError: ``count`` is not an integer.
            ValueError: the library would read ``count`` differently.
            NoValidFrameError: not one valid frame arrived.
            NoCardError: the card could not be opened.
        """
        positions = checked_count(count)
        size = data_values_size(positions)
        values = array(_INT32, [VALUE_UNWRITTEN]) * size
        info = (ctypes.c_int32 * INFO_SIZE)()
        tail_words = (ctypes.c_int32 * TAIL_WORDS_SIZE)()
        tail_bytes = (ctypes.c_int32 * TAIL_BYTES_SIZE)()
        target = (ctypes.c_int32 * size).from_buffer(values)
        try:
            result = self._call("GetZunData", target, positions, info, tail_words, tail_bytes)
        finally:
            del target  # releases the array, which is cut to length below
        self._check("GetZunData", result)
        used = _used(values, positions, info[4])
        del values[used:]
        return Block(
            result=result,
            values=values,
            positions=positions,
            info=(info[0], info[1], info[2], info[3], info[4]),
            tail_words=(tail_words[0], tail_words[1]),
            tail_bytes=(tail_bytes[0], tail_bytes[1]),
            failure_mark=values[0] == FAILURE_MARK,
        )

    def stream(self, count: int = 960, blocks: Optional[int] = None) -> Iterator[Block]:
        """Yields block after block for continuous acquisition.

        Each block starts with the frame after the last one of the block
        before (``Block.values`` keeps the values a frame wrote past the
        count), so the blocks together hold every value the card sent while
        they were read, in order. Between two blocks the card keeps sending:
        a program that takes longer over a block than the card's queue
        lasts (64 reports, 64 ms at 1000 reports a second) loses reports.

        Args:
            count: data positions per block, as for ``read_block``.
            blocks: how many blocks to yield; None for as many as are taken.

        Raises:
            as ``read_block``, from the block that failed.
        """
        checked_count(count)
        if blocks is not None:
            blocks = integer(blocks, "blocks")
            if blocks < 0:
                raise ValueError(f"blocks must not be negative, got {blocks}")
        taken = 0
        while blocks is None or taken < blocks:
            yield self.read_block(count)
            taken += 1

    def sensor(self, tries: int = 20) -> SensorReading:
        """Reads the sensor attached to the card in slot 0.

        One library call takes one report, and not every report holds a
        sensor frame, so up to ``tries`` reports are read until one does.

        Raises:
            ValueError: the card is not in slot 0, which alone carries the
                sensor, or ``tries`` is below 1.
            ReadError: a read failed.
            NoCardError: the card could not be opened.
            NoSensorFrameError: no sensor frame came in ``tries`` reports.
        """
        if self.slot != 0:
            raise ValueError(f"the sensor is read from the card in slot 0, not {self.slot}")
        tries = integer(tries, "tries")
        if tries < 1:
            raise ValueError(f"tries must be at least 1, got {tries}")
        result = 0
        for _ in range(tries):
            name = (ctypes.c_uint8 * SENSOR_NAME_SIZE)()
            readings = (ctypes.c_int32 * SENSOR_VALUES_SIZE)()
            # ZunSencer takes no slot: it always reads slot 0.
            result = call_for_slot(self.slot, "ZunSencer", name, readings)
            self._check("ZunSencer", result)
            # The name is written without a terminating zero; the zeroed
            # buffer supplies one, and "Z_d" carries a zero of its own.
            text = bytes(name).split(b"\0", 1)[0].decode("ascii", errors="replace")
            if text:
                written = SENSOR_READINGS.get(text, SENSOR_VALUES_SIZE)
                return SensorReading(text, tuple(readings[:written]))
        raise no_sensor_frame(result, self.slot, tries)

    def param(self, code: int, data: bytes) -> None:
        """Sends a parameter command: a code and exactly 14 bytes, both unchanged.

        ``data`` is any bytes-like object (bytes, bytearray, memoryview).
        The library reports a failed write as -1 or 0, and 0 is also what
        it returns for code 0 sent successfully: for code 0 a failed write
        cannot be detected and no error is raised.

        Raises:
            TypeError: ``code`` is not an integer or ``data`` not bytes-like.
            ValueError: ``code`` is not 0 to 255, or ``data`` is not 14 bytes.
            WriteError: the write failed; the next call opens the card again.
            NoCardError: the card could not be opened.
        """
        code = integer(code, "code")
        if not 0 <= code <= 255:
            raise ValueError(f"code must be 0 to 255, got {code}")
        payload = _exact_bytes(data, PARAM_DATA_SIZE, "parameter data")
        result = self._call("SetZunParam", code, payload)
        if result != code:
            raise error_for("SetZunParam", result, self.slot)

    def read_raw(self) -> RawReport:
        """Reads one input report, unchecked, waiting at most 1000 ms.

        Raises:
            NoCardError: the card could not be opened.
        """
        values = (ctypes.c_int32 * RAW_VALUES_SIZE)()
        result = self._call("GetZunOnce", values)
        self._check("GetZunOnce", result)
        return RawReport(bytes(value & 0xFF for value in values), result)

    def write_raw(self, data: bytes) -> None:
        """Sends one output report of exactly 16 bytes, unchanged, then closes the card.

        ``data`` is any bytes-like object. The next call on the slot pauses
        2000 ms and searches for the cards anew.

        Raises:
            TypeError: ``data`` is not bytes-like.
            ValueError: ``data`` is not 16 bytes.
            WriteError: the write failed.
            NoCardError: the card could not be opened (nothing was sent).
        """
        payload = _exact_bytes(data, RAW_DATA_SIZE, "a raw report")
        result = self._call("SetZunOnce", payload)
        if result != 1:
            raise error_for("SetZunOnce", result, self.slot)
