"""Python binding of the vorlan card library.

vorlan drives up to sixteen USB HID data-acquisition cards (vendor ID
0x0482, product ID 0x5749), addressed by slots 0 to 15. This package loads
the library with ctypes and wraps its nine functions::

    import vorlan

    for card in vorlan.find_cards():
        print(card.slot, card.manufacturer, card.product)

    with vorlan.Card(0) as card:
        block = card.read_block(960)
        print(block.kind, block.values[:8], block.unwritten, block.failure_mark)
        print(card.sensor().celsius)

A recording the vorlan tool wrote opens with ``open_recording`` (numpy
arrays of each card's values, positions, channels, times and physical
values; ``vorlan.Recorder`` starts a recording and sends it markers;
``ChannelLayout`` reads the tool's channel layout file)::

    card = vorlan.open_recording("run.h5")["SIM-0001"]
    print(card.times[:5], card.channels[:5], card.physical[:5])

The library is found by ``load`` (see there); the first function used calls
it by itself. ``load(simulated=True)`` picks the library built against a
simulated card, which needs no hardware.

Failures raise subclasses of ``VorlanError`` carrying the library's result
as ``code`` and a plain sentence as ``meaning``.

The library is not thread-safe: its calls share one slot table without a
lock. The package serialises every call it makes with one module-level
lock, so threads may share it.
"""

from ._library import Library, load
from .card import MAX_COUNT, Card
from .discovery import card_count, find_cards
from .errors import (
    HidInitError,
    LibraryNotFoundError,
    NoCardError,
    NoCardInSlotError,
    NoSensorFrameError,
    NoValidFrameError,
    OpenFailedError,
    ReadError,
    VorlanError,
    WriteError,
)
from .header import VALUE_UNWRITTEN, VERSION_STRING, fill_limit
from .layout import Channel, ChannelLayout, ChannelValues, LayoutError
from .recorder import Recorder, RecorderError
from .recording import (
    CardRecording,
    Gap,
    Marker,
    Recording,
    RecordingError,
    StateChange,
    open_recording,
)
from .records import Block, CardInfo, RawReport, SensorReading

__version__ = VERSION_STRING

__all__ = [
    "Block",
    "Card",
    "CardInfo",
    "CardRecording",
    "Channel",
    "ChannelLayout",
    "ChannelValues",
    "Gap",
    "LayoutError",
    "Marker",
    "Recorder",
    "RecorderError",
    "Recording",
    "RecordingError",
    "StateChange",
    "HidInitError",
    "Library",
    "LibraryNotFoundError",
    "MAX_COUNT",
    "NoCardError",
    "NoCardInSlotError",
    "NoSensorFrameError",
    "NoValidFrameError",
    "OpenFailedError",
    "RawReport",
    "ReadError",
    "SensorReading",
    "VALUE_UNWRITTEN",
    "VorlanError",
    "WriteError",
    "card_count",
    "fill_limit",
    "find_cards",
    "load",
    "open_recording",
]
