"""Finding the attached cards."""

from __future__ import annotations

import ctypes
import dataclasses
import sys
from typing import List, Optional, Tuple

from ._library import call, hid_list
from .errors import error_for
from .header import CARD_LIST_SIZE, PRODUCT_ID, SLOT_COUNT, VENDOR_ID
from .records import CardInfo

_ENTRY_END = b"\r"
_SEPARATOR = b","


# How the library's names are encoded. On Linux it converts them in the
# current locale, which Python sets from the environment at start-up
# (UTF-8 on every system of today). vorlan.dll converts them in the "C"
# locale of msvcrt.dll, which no Python changes (Python uses its own C
# runtime): each character up to U+00FF as one byte, Latin-1; a name with
# any other character lists as empty.
def _name_encoding() -> str:
    return "latin-1" if sys.platform == "win32" else "utf-8"


def _decode(text: bytes) -> str:
    return text.decode(_name_encoding(), errors="replace")


def parse_card_list(listing: bytes, count: int) -> List[CardInfo]:
    """Splits the library's card list into one record per card.

    The list holds ``manufacturer,product`` and a carriage return for each
    of the ``count`` cards, in slot order, and ends at its last carriage
    return or at the first zero byte (names hold none; the buffer is handed
    over zero-filled). Neither a comma nor a carriage return inside a name
    is escaped, so:

    - when the list does not hold exactly ``count`` entries, no name can be
      placed in its slot: every card's names are None, with a note;
    - when an entry holds more than one comma, the split between its two
      names is unknown: that card's names are None, with a note.
    """
    text = listing.split(b"\0", 1)[0]
    entries = text.split(_ENTRY_END)
    trailing = entries.pop()  # after the last carriage return: nothing
    if len(entries) != count or trailing:
        found = len(entries) + (1 if trailing else 0)
        note = (
            f"the card list holds {found} entries for {count} cards (a name holds a "
            "carriage return, or the list was cut): the names cannot be placed"
        )
        return [CardInfo(slot, None, None, note) for slot in range(count)]
    cards = []
    for slot, entry in enumerate(entries):
        if entry.count(_SEPARATOR) != 1:
            note = (
                f"the card's names {_decode(entry)!r} hold a comma: "
                "the manufacturer cannot be told from the product"
            )
            cards.append(CardInfo(slot, None, None, note))
            continue
        manufacturer, _, product = entry.partition(_SEPARATOR)
        cards.append(CardInfo(slot, _decode(manufacturer), _decode(product)))
    return cards


def find_cards() -> List[CardInfo]:
    """Searches for the attached cards and lists them.

    Every search replaces the slots the library recorded: the cards are
    numbered anew in the order the operating system lists them, at most 16.
    A search itself never pauses.

    Raises:
        HidInitError: the HID layer could not be initialised.
    """
    listing = (ctypes.c_uint8 * CARD_LIST_SIZE)()
    count = call("FindZunDevice", listing)
    if count < 0:
        raise error_for("FindZunDevice", count)
    cards = parse_card_list(bytes(listing), count)
    identities = card_identities()
    if identities is None:
        return cards
    # hidapi's list orders the cards as the search above filled the slots.
    for slot, (serial, path) in enumerate(identities[: len(cards)]):
        cards[slot] = dataclasses.replace(cards[slot], serial=serial, path=path)
    return cards


def card_identities() -> Optional[List[Tuple[str, str]]]:
    """The cards' serial numbers and device paths, in slot order.

    They come from hidapi's list of the cards, which the library exports
    beside its own functions and which orders the cards as its search fills
    the slots (at most 16). None when the library lacks hidapi's functions.
    """
    devices = hid_list(VENDOR_ID, PRODUCT_ID)
    if devices is None:
        return None
    return devices[:SLOT_COUNT]


def card_count() -> int:
    """Searches for the attached cards and returns how many were found, 0 to 16.

    Raises:
        HidInitError: the HID layer could not be initialised.
    """
    count = call("FindDevice")
    if count < 0:
        raise error_for("FindDevice", count)
    return count
