"""The names and numbers of the library's public header, vorlan.h, in one place.

Every constant here mirrors the header's macro of the same name without its
``VORLAN_`` prefix, and each function its function-like macro; the
package's tests compare them with the header. The rest of the package uses
these names, never the bare numbers.
"""

from __future__ import annotations

VERSION_MAJOR = 0
VERSION_MINOR = 2
VERSION_PATCH = 0
VERSION_STRING = "0.2.0"

VENDOR_ID = 0x0482
PRODUCT_ID = 0x5749

SLOT_COUNT = 16
"""Slots that can hold a card: 0 to 15."""

READ_TIMEOUT_MS = 1000
"""The longest a read waits for a report."""
SEARCH_PAUSE_MS = 2000
"""The pause of an open that has to search for the cards anew."""

# Result codes of the per-card functions.
NO_CARD_IN_SLOT = -1
"""OpenZunDevice: the slot holds no card."""
OPEN_FAILED = -257
"""OpenZunDevice: the card recorded in the slot could not be opened."""
NO_CARD = -258
"""OpenZunDevice: a fresh search found no card; every other per-card function:
its card could not be opened, whatever the cause."""
READ_FAILURES = 255
"""GetZunData: the third read of the call failed (a result byte of 255 looks the same)."""

# Buffer sizes, in elements of their type.
CARD_LIST_SIZE = 3200
DATA_VALUES_MAX = 81920 + 47
INFO_SIZE = 5
TAIL_WORDS_SIZE = 2
TAIL_BYTES_SIZE = 2
SENSOR_NAME_SIZE = 10
SENSOR_VALUES_SIZE = 4
PARAM_DATA_SIZE = 14
RAW_VALUES_SIZE = 64
RAW_DATA_SIZE = 16

VALUE_UNWRITTEN = -(2**31)
"""A value no record kind decodes to, except the kinds with 32-bit values (24,
25 and 75), where it is one pattern out of 2^32."""

FILL_LIMIT_MAX = 81920
"""The most data positions one GetZunData call uses up."""
KIND38_FILL_LIMIT = 32
"""The fill limit a kind-38 record sets, whatever the count's was: it may
lower a larger one and raises the 4 of a small count."""

FILL_LIMIT_KIND = 38
"""The record kind whose record sets the fill limit to KIND38_FILL_LIMIT."""

_KINDS_WITH_32BIT_VALUES = frozenset({24, 25, 75})

_FILL_LIMIT_BITS = 0x1FFFE0  # bits 5 to 20 of a count
_FILL_LIMIT_EMPTY = 4
_UINT32 = 0xFFFFFFFF


def fill_limit(count: int) -> int:
    """Returns the number of data positions GetZunData uses up for ``count``.

    The header's VORLAN_FILL_LIMIT: only bits 5 to 20 of the count (an
    unsigned 32-bit number) count; the low five bits and every bit above
    bit 20 are ignored. When those bits are all clear the limit is 4, and it
    is at most 81920. So 0 and 31 give 4, 32 and 63 give 32, 81951 gives
    81920, and 2097152 (bit 21 alone) gives 4.
    """
    limit = (count & _UINT32) & _FILL_LIMIT_BITS
    if limit == 0:
        return _FILL_LIMIT_EMPTY
    return min(limit, FILL_LIMIT_MAX)


def kind_has_32bit_values(kind: int) -> bool:
    """Returns whether the values of a record kind are 32 bits wide.

    The header's VORLAN_KIND_HAS_32BIT_VALUES: kinds 24, 25 and 75, where any
    int can be a value, VALUE_UNWRITTEN too.
    """
    return kind in _KINDS_WITH_32BIT_VALUES


def data_values_size(count: int) -> int:
    """Returns the elements GetZunData's ``values`` needs for ``count``.

    The header's VORLAN_DATA_VALUES_SIZE: a record may start at the last
    position of the fill limit and writes up to 48 values, and a kind-38 record raises a limit below 32 to 32, so
    that is the larger of 32 and the fill limit, plus 47. It is at most
    DATA_VALUES_MAX.
    """
    return max(fill_limit(count), KIND38_FILL_LIMIT) + DATA_VALUES_MAX - FILL_LIMIT_MAX
