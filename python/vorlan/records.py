"""What the card functions hand back: plain, immutable records."""

from __future__ import annotations

from array import array
import sys
from dataclasses import dataclass, field
from typing import Optional, Tuple

from .header import VALUE_UNWRITTEN

# How many readings each sensor writes. "Z_d" writes either one or four and
# the frame does not say which, so all four are kept.
SENSOR_READINGS = {"18B20_C": 1, "DHT11_C_RH": 2, "F_ ": 2, "Z_d": 4}

_CELSIUS_SENSORS = ("18B20_C", "DHT11_C_RH")

# The unwritten mark's most significant byte. A 16-bit or 8-bit reading
# never has it there, so the mark is looked for in that byte of each value
# alone: a byte search rather than a look at each value.
_MARK_HIGH_BYTE = (VALUE_UNWRITTEN >> 24) & 0xFF
_HIGH_BYTE_AT = 3 if sys.byteorder == "little" else 0


def unwritten_positions(values: "array[int]") -> Tuple[int, ...]:
    """Returns the indexes of the values that hold ``VALUE_UNWRITTEN``."""
    high = values.tobytes()[_HIGH_BYTE_AT :: values.itemsize]
    found = []
    at = high.find(_MARK_HIGH_BYTE)
    while at >= 0:
        if values[at] == VALUE_UNWRITTEN:
            found.append(at)
        at = high.find(_MARK_HIGH_BYTE, at + 1)
    return tuple(found)


@dataclass(frozen=True)
class CardInfo:
    """A card found by a search, as the operating system describes it.

    The library lists each card as ``manufacturer,product`` and a carriage
    return, without escaping either inside a name. When the list does not
    split into one entry per card, or an entry into two names, the names
    cannot be told apart: they are None and ``note`` says why. A card is
    never given another card's name.

    Attributes:
        slot: the slot the card was recorded in, 0 to 15, in the order the
            operating system lists the cards.
        manufacturer: the card's manufacturer string (empty when the card
            supplies none), at most 100 bytes of it; None when unknown.
        product: the card's product string, likewise.
        note: why the names are unknown, or None when they are known.
        serial: the card's serial number as hidapi reads it ("" when the
            card has none); None when the library does not list it.
        path: the card's device path (``/dev/hidraw3``; it changes with a
            replug); None when the library does not list it.

    A card's identity in a recording is its serial number, or its path when
    it has none (``identity``).
    """

    slot: int
    manufacturer: Optional[str]
    product: Optional[str]
    note: Optional[str] = None
    serial: Optional[str] = None
    path: Optional[str] = None

    @property
    def identity(self) -> Optional[str]:
        """The name recordings give the card: its serial number, else its path."""
        return self.serial or self.path


@dataclass(frozen=True)
class Block:
    """A block of measured values collected from a card.

    Each valid acquisition frame writes its values at the next data
    position; every other report (a marker report, a report that failed its
    checks) and every read that waited 1000 ms in vain uses up a position
    without writing it. Such a position holds ``VALUE_UNWRITTEN``
    (-2147483648), which no record kind decodes to, and is listed in
    ``unwritten``: a value never stands in a position the card did not fill,
    and ``values`` never stops short of what the card sent.

    For the kinds with 32-bit values (24, 25 and 75) -2147483648 is also a
    possible reading, one pattern out of 2^32: such a reading is taken as
    unwritten.

    A read that fails during the call (the card was unplugged, say) does
    not use up a position, but the library marks it by writing 1 into
    ``values[0]``, over whatever a frame had written there, and its result
    does not say so; a frame written at position 0 afterwards replaces the
    mark. The package keeps ``values[0]`` as the library left it: when it is
    1 after the call, ``failure_mark`` is True and position 0 is listed in
    ``unsure``, since it may then hold the mark instead of a measured value
    (or a measured 1: the two cannot be told apart).

    Attributes:
        result: the result byte of the last valid frame, 0 to 255. 255 is
            also what the card library returns after three failed reads in
            one block (the card is then opened again by the next call), so
            a 255 may not come from a frame.
        values: every position the block used up, in order, as an
            ``array('i')`` of 32-bit integers (``numpy.asarray`` and
            ``memoryview`` take it without a copy). It holds ``positions``
            values and, when the last frame ran past them, the rest of that
            frame's values too (up to 47 more): the next block starts with
            the frame after it.
        positions: the data positions the library used up at least: the
            fill limit of the requested count (``fill_limit``).
        info: result byte, info bytes 1 to 3 and record kind of the last
            valid frame.
        tail_words: the two 16-bit tail words of the last frame.
        tail_bytes: the two tail bytes of the last frame.
        failure_mark: True when ``values[0]`` was the failure mark 1 after
            the call: a read failed during the call, and position 0 may
            hold the mark instead of a value (see ``unsure``).
    """

    result: int
    values: "array[int]"
    positions: int
    info: Tuple[int, int, int, int, int]
    tail_words: Tuple[int, int]
    tail_bytes: Tuple[int, int]
    failure_mark: bool = False
    _unwritten: Optional[Tuple[int, ...]] = field(default=None, repr=False, compare=False)

    @property
    def unwritten(self) -> Tuple[int, ...]:
        """The indexes into ``values`` of the positions no frame wrote, in order.

        Found on first use (reading a block does not look at each value).
        """
        if self._unwritten is None:
            object.__setattr__(self, "_unwritten", unwritten_positions(self.values))
        assert self._unwritten is not None
        return self._unwritten

    @property
    def unsure(self) -> Tuple[int, ...]:
        """The indexes into ``values`` that may hold the failure mark instead of a value.

        ``(0,)`` when ``failure_mark`` is set, else empty. Such a position
        is not in ``unwritten`` (it holds 1, not ``VALUE_UNWRITTEN``); a
        program that keeps only measured values drops it as well.
        """
        return (0,) if self.failure_mark else ()

    @property
    def kind(self) -> int:
        """The record kind of the last valid frame (34 for acquisition frames)."""
        return self.info[4]

    @property
    def written(self) -> bytes:
        """One byte per position of ``values``: 1 where a frame wrote it, 0 where not.

        ``numpy.frombuffer(block.written, bool)`` makes it a mask.
        """
        mask = bytearray(b"\x01") * len(self.values)
        for index in self.unwritten:
            mask[index] = 0
        return bytes(mask)


@dataclass(frozen=True)
class SensorReading:
    """One reading of the sensor attached to the first card.

    Attributes:
        name: the sensor's name as the card sends it: ``"18B20_C"``
            (DS18B20 thermometer), ``"DHT11_C_RH"`` (DHT11 thermometer and
            hygrometer), ``"F_ "`` (on/off input) or ``"Z_d"``.
        raw: the readings the sensor wrote, as integers: degrees Celsius
            x 100 for "18B20_C"; degrees Celsius x 100 and relative humidity
            x 100 for "DHT11_C_RH"; bits 0 and 1 for "F_ "; four readings
            x 100 for "Z_d", which sends one or four and cannot be told
            apart (unwritten ones are 0).
    """

    name: str
    raw: Tuple[int, ...]

    @property
    def celsius(self) -> Optional[float]:
        """The temperature in degrees Celsius, or None for a sensor without one."""
        if self.name in _CELSIUS_SENSORS:
            return self.raw[0] / 100
        return None

    @property
    def humidity(self) -> Optional[float]:
        """The relative humidity in percent, or None for a sensor without one."""
        if self.name == "DHT11_C_RH":
            return self.raw[1] / 100
        return None


@dataclass(frozen=True)
class RawReport:
    """One input report as the card sent it, unchecked.

    Attributes:
        data: the 64 bytes of the report; bytes the report did not fill are
            0, and all are 0 when no report came within 1000 ms.
        result: byte 3 of the report, 0 when no report came. 1 is also what
            the card library returns when the read failed (then ``data`` is
            all 0 and the next call searches for the cards anew), so a 1
            may not come from a report.
    """

    data: bytes
    result: int
