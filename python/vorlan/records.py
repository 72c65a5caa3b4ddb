"""What the card functions hand back: plain, immutable records."""

from __future__ import annotations

from dataclasses import dataclass
from typing import List, Optional, Tuple

# How many readings each sensor writes. "Z_d" writes either one or four and
# the frame does not say which, so all four are kept.
SENSOR_READINGS = {"18B20_C": 1, "DHT11_C_RH": 2, "F_ ": 2, "Z_d": 4}

_CELSIUS_SENSORS = ("18B20_C", "DHT11_C_RH")


@dataclass(frozen=True)
class CardInfo:
    """A card found by a search, as the operating system describes it.

    Attributes:
        slot: the slot the card was recorded in, 0 to 15, in the order the
            operating system lists the cards.
        manufacturer: the card's manufacturer string (empty when the card
            supplies none), at most 100 bytes of it.
        product: the card's product string, likewise.
    """

    slot: int
    manufacturer: str
    product: str


@dataclass(frozen=True)
class Block:
    """A block of measured values collected from a card.

    Each valid acquisition frame writes its values at the next data
    position; every other report, and every read that waited 1000 ms in
    vain, uses up a position without writing it. Positions not written keep
    0, and ``values[0]`` is 1 when a read failed.

    Attributes:
        result: the result byte of the last valid frame, 0 to 255. 255 is
            also what the card library returns after three failed reads in
            one block (the card is then opened again by the next call), so
            a 255 may not come from a frame.
        values: the measured values, one per data position.
        info: result byte, info bytes 1 to 3 and record kind of the last
            valid frame.
        tail_words: the two 16-bit tail words of the last frame.
        tail_bytes: the two tail bytes of the last frame.
    """

    result: int
    values: List[int]
    info: Tuple[int, int, int, int, int]
    tail_words: Tuple[int, int]
    tail_bytes: Tuple[int, int]

    @property
    def kind(self) -> int:
        """The record kind of the last valid frame (34 for acquisition frames)."""
        return self.info[4]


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
