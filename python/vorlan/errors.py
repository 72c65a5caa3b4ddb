"""Exceptions raised for the card library's failure results.

Every per-card function of the library answers with a signed 32-bit result,
and the same number means different things at different functions: -1 is
"the slot holds no card" when opening, "no valid frame arrived" when
collecting a block and "the write failed" when sending. One table,
``_RESULTS``, turns a function and its result into an exception class and a
plain sentence, so that every call site reports failures the same way.
"""

from __future__ import annotations

from typing import Dict, Optional, Sequence, Tuple, Type

from .header import NO_CARD, NO_CARD_IN_SLOT, OPEN_FAILED


class VorlanError(Exception):
    """A call into the card library failed.

    Attributes:
        code: the result the library returned, or None when the failure did
            not come from a library result (the library could not be loaded).
        meaning: a plain sentence saying what went wrong.
    """

    def __init__(self, meaning: str, code: Optional[int] = None) -> None:
        super().__init__(meaning, code)
        self.code = code
        self.meaning = meaning

    def __str__(self) -> str:
        if self.code is None:
            return self.meaning
        return f"{self.meaning} ({self.code})"


class LibraryNotFoundError(VorlanError):
    """The card library could not be loaded under any of the names tried.

    Attributes:
        tried: the names and paths that were tried, in order.
    """

    def __init__(self, meaning: str, tried: Sequence[str]) -> None:
        super().__init__(meaning)
        self.tried = tuple(tried)


class HidInitError(VorlanError):
    """The HID layer could not be initialised, so no card can be found."""


class NoCardInSlotError(VorlanError):
    """The last search found cards, but none in this slot."""


class OpenFailedError(VorlanError):
    """Opening the card recorded in the slot failed.

    The slot may have held no card in the last search, the card may have
    been unplugged, or this user may not open its hidraw node.
    """


class NoCardError(VorlanError):
    """No card could be opened for the slot; the search found none at all."""


class NoValidFrameError(VorlanError):
    """A block was collected, but not one valid frame arrived in it."""


class ReadError(VorlanError):
    """Reading a report from the card failed."""


class NoSensorFrameError(VorlanError):
    """The card sent reports, but none of them held a sensor frame."""


class WriteError(VorlanError):
    """Sending a report to the card failed; the next call opens it again."""


# (function, result) -> (exception, sentence). A function of None stands for
# every function. {slot} is filled in with the slot the call was made for.
_RESULTS: Dict[Tuple[Optional[str], int], Tuple[Type[VorlanError], str]] = {
    ("FindDevice", -1): (HidInitError, "the HID layer could not be initialised"),
    ("FindZunDevice", -1): (HidInitError, "the HID layer could not be initialised"),
    ("OpenZunDevice", NO_CARD_IN_SLOT): (NoCardInSlotError, "slot {slot} holds no card"),
    ("OpenZunDevice", OPEN_FAILED): (
        OpenFailedError,
        "no card could be opened in slot {slot} (the last search recorded none there, "
        "the card was unplugged, or this user may not open it)",
    ),
    ("GetZunData", -1): (
        NoValidFrameError,
        "no valid frame arrived from the card in slot {slot}",
    ),
    ("ZunSencer", -1): (
        ReadError,
        "the sensor report could not be read from the card in slot {slot}",
    ),
    ("SetZunParam", -1): (
        WriteError,
        "the parameter command could not be sent to the card in slot {slot}",
    ),
    ("SetZunParam", 0): (
        WriteError,
        "the parameter command could not be sent to the card in slot {slot}",
    ),
    ("SetZunOnce", -1): (
        WriteError,
        "the raw report could not be sent to the card in slot {slot}",
    ),
    ("SetZunOnce", 0): (
        WriteError,
        "the raw report could not be sent to the card in slot {slot}",
    ),
    (None, NO_CARD): (NoCardError, "no card could be opened for slot {slot}"),
}

_NO_SENSOR_FRAME = "no sensor frame arrived from the card in slot {slot} in {tries} reports"
_UNEXPECTED = "{function} gave a result it never gives for slot {slot}"


def error_for(function: str, code: int, slot: Optional[int] = None) -> VorlanError:
    """Returns the exception that stands for ``code`` from ``function``."""
    entry = _RESULTS.get((function, code)) or _RESULTS.get((None, code))
    if entry is None:
        return VorlanError(_UNEXPECTED.format(function=function, slot=slot), code)
    cls, sentence = entry
    return cls(sentence.format(slot=slot), code)


def no_sensor_frame(code: int, slot: int, tries: int) -> NoSensorFrameError:
    """Returns the exception for a sensor that sent no frame in ``tries`` reports."""
    return NoSensorFrameError(_NO_SENSOR_FRAME.format(slot=slot, tries=tries), code)
