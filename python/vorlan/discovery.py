"""Finding the attached cards."""

from __future__ import annotations

import ctypes
from typing import List

from ._library import call
from .errors import error_for
from .records import CardInfo

CARD_LIST_SIZE = 3200
"""Bytes the library may write into the card list."""


def parse_card_list(listing: bytes, count: int) -> List[CardInfo]:
    """Splits the library's card list into one record per card.

    The list holds ``manufacturer,product\\r`` for each card in slot order.
    A manufacturer string holding a comma cannot be told from the product;
    the first comma is taken as the separator.
    """
    entries = listing.split(b"\r")[:count]
    cards = []
    for slot, entry in enumerate(entries):
        manufacturer, _, product = entry.partition(b",")
        cards.append(
            CardInfo(
                slot,
                manufacturer.decode("utf-8", errors="replace"),
                product.decode("utf-8", errors="replace"),
            )
        )
    return cards


def find_cards() -> List[CardInfo]:
    """Searches for the attached cards and lists them.

    Every search replaces the slots the library recorded: the cards are
    numbered anew in the order the operating system lists them, at most 16.
    The first call of a process pauses 2000 ms before it searches.

    Raises:
        HidInitError: the HID layer could not be initialised.
    """
    listing = (ctypes.c_uint8 * CARD_LIST_SIZE)()
    count = call("FindZunDevice", listing)
    if count < 0:
        raise error_for("FindZunDevice", count)
    return parse_card_list(bytes(listing), count)


def card_count() -> int:
    """Searches for the attached cards and returns how many were found, 0 to 16.

    Raises:
        HidInitError: the HID layer could not be initialised.
    """
    count = call("FindDevice")
    if count < 0:
        raise error_for("FindDevice", count)
    return count
