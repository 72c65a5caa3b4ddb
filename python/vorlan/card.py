"""One card, addressed by its slot."""

from __future__ import annotations

import ctypes
from types import TracebackType
from typing import Optional, Type

from ._library import call
from .errors import error_for, no_sensor_frame
from .records import SENSOR_READINGS, Block, RawReport, SensorReading

SLOTS = 16
"""Slots 0 to 15 can each hold one card."""

MAX_COUNT = 81920
"""The most data positions one block can have."""

PARAM_SIZE = 14
RAW_REPORT_SIZE = 16
_INPUT_REPORT_SIZE = 64
_SENSOR_NAME_SIZE = 10
_SENSOR_VALUES = 4

# The library writes whole frames: one that starts at the last position runs
# past it, so the array holds max(32, positions) + 47 values. It is
# zero-filled because positions used up by other reports are not written.
_VALUES_SLACK = 47


def effective_count(count: int) -> int:
    """Returns the number of data positions the library uses for ``count``.

    It is rounded down to a multiple of 32 and capped at 81920; below 32 it
    means 4.
    """
    if count < 0:
        raise ValueError(f"count must not be negative, got {count}")
    if count < 32:
        return 4
    return min(count - count % 32, MAX_COUNT)


def _exact_bytes(data: bytes, size: int, what: str) -> "ctypes.Array[ctypes.c_uint8]":
    data = bytes(data)
    if len(data) != size:
        raise ValueError(f"{what} must be exactly {size} bytes, got {len(data)}")
    return (ctypes.c_uint8 * size).from_buffer_copy(data)


class Card:
    """The card in one slot.

    Every method opens the card by itself when it is not open, so ``open``
    is only needed to find out early whether the slot holds a card. Slots
    are filled by the last search in the order the operating system lists
    the cards; the first call of a process searches (after a 2000 ms
    pause). Used as a context manager, the card is closed on leaving (see
    ``close`` for what that means for the next call).

    Calls are serialised by the package's lock: the library itself is not
    safe to call from two threads at once.
    """

    def __init__(self, slot: int) -> None:
        if not 0 <= slot < SLOTS:
            raise ValueError(f"slot must be 0 to {SLOTS - 1}, got {slot}")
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

    def _check(self, function: str, result: int) -> None:
        if result < 0:
            raise error_for(function, result, self.slot)

    def open(self) -> None:
        """Opens the card, opening it again when it is open.

        When the last search found no card, or an earlier failure asked for
        a new search, it first pauses 2000 ms and searches anew.

        Raises:
            NoCardInSlotError: the slot holds no card.
            OpenFailedError: the card could not be opened (it was removed).
            NoCardError: the search found no card at all.
        """
        result = call("OpenZunDevice", self.slot)
        if result != self.slot:
            raise error_for("OpenZunDevice", result, self.slot)

    def close(self) -> bool:
        """Closes the card and forgets it; True when a card was open.

        The library forgets the slot's card with it: the next call on the
        slot fails (``NoCardError``, or ``NoCardInSlotError`` from ``open``)
        and asks for a new search, which the call after it makes. Calling
        ``find_cards`` or ``card_count`` records the cards again at once.
        """
        return call("CloseZunDevice", self.slot) == 1

    def read_block(self, count: int = 960) -> Block:
        """Collects a block of measured values.

        Reads report after report, each waiting at most 1000 ms, until
        ``effective_count(count)`` data positions are used up. A card sends
        acquisition frames of 24 values each, so a block of 960 positions
        takes 40 frames.

        Raises:
            NoValidFrameError: not one valid frame arrived.
            NoCardError: the card could not be opened.
        """
        positions = effective_count(count)
        values = (ctypes.c_int32 * (max(32, positions) + _VALUES_SLACK))()
        info = (ctypes.c_int32 * 5)()
        tail_words = (ctypes.c_int32 * 2)()
        tail_bytes = (ctypes.c_int32 * 2)()
        result = call("GetZunData", self.slot, values, positions, info, tail_words, tail_bytes)
        self._check("GetZunData", result)
        return Block(
            result=result,
            values=values[:positions],
            info=(info[0], info[1], info[2], info[3], info[4]),
            tail_words=(tail_words[0], tail_words[1]),
            tail_bytes=(tail_bytes[0], tail_bytes[1]),
        )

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
        if tries < 1:
            raise ValueError(f"tries must be at least 1, got {tries}")
        result = 0
        for _ in range(tries):
            name = (ctypes.c_uint8 * _SENSOR_NAME_SIZE)()
            readings = (ctypes.c_int32 * _SENSOR_VALUES)()
            result = call("ZunSencer", name, readings)
            self._check("ZunSencer", result)
            # The name is written without a terminating zero; the zeroed
            # buffer supplies one, and "Z_d" carries a zero of its own.
            text = bytes(name).split(b"\0", 1)[0].decode("ascii", errors="replace")
            if text:
                written = SENSOR_READINGS.get(text, _SENSOR_VALUES)
                return SensorReading(text, tuple(readings[:written]))
        raise no_sensor_frame(result, self.slot, tries)

    def param(self, code: int, data: bytes) -> None:
        """Sends a parameter command: a code and exactly 14 bytes, both unchanged.

        The library reports a failed write as -1 or 0, and 0 is also what
        it returns for code 0 sent successfully: for code 0 a failed write
        cannot be detected and no error is raised.

        Raises:
            ValueError: ``code`` is not 0 to 255, or ``data`` is not 14 bytes.
            WriteError: the write failed; the next call opens the card again.
            NoCardError: the card could not be opened.
        """
        if not 0 <= code <= 255:
            raise ValueError(f"code must be 0 to 255, got {code}")
        payload = _exact_bytes(data, PARAM_SIZE, "parameter data")
        result = call("SetZunParam", self.slot, code, payload)
        if result != code:
            raise error_for("SetZunParam", result, self.slot)

    def read_raw(self) -> RawReport:
        """Reads one input report, unchecked, waiting at most 1000 ms.

        Raises:
            NoCardError: the card could not be opened.
        """
        values = (ctypes.c_int32 * _INPUT_REPORT_SIZE)()
        result = call("GetZunOnce", self.slot, values)
        self._check("GetZunOnce", result)
        return RawReport(bytes(value & 0xFF for value in values), result)

    def write_raw(self, data: bytes) -> None:
        """Sends one output report of exactly 16 bytes, unchanged, then closes the card.

        The next call on the slot pauses 2000 ms and searches for the cards
        anew.

        Raises:
            ValueError: ``data`` is not 16 bytes.
            WriteError: the write failed.
            NoCardError: the card could not be opened (nothing was sent).
        """
        payload = _exact_bytes(data, RAW_REPORT_SIZE, "a raw report")
        result = call("SetZunOnce", self.slot, payload)
        if result != 1:
            raise error_for("SetZunOnce", result, self.slot)
