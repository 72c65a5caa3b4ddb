"""Which value of a block is which channel, and what its integers mean.

A card sends its channels interleaved: value ``j`` of a block (its position
less the block's first position) is channel ``j % N`` for the ``N`` channels
of its layout. A layout names each channel and gives it a unit and a linear
scale, ``physical = raw * scale + offset``. Recordings store the raw
integers; the physical values are derived.

A layout file is the tool's (``vorlan record --layout FILE``)::

    {"channels": [
      {"name": "inlet", "unit": "V", "scale": 0.000305, "offset": 0},
      {"name": "outlet", "unit": "degC", "scale": 0.01, "offset": -40}
    ]}

where every field but the list may be left out: a channel's name is then
``ch<index>``, its unit ``""``, its scale 1 and its offset 0.
"""

from __future__ import annotations

import json
import math
import os
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, List, Mapping, Sequence, Tuple, Union

if TYPE_CHECKING:  # pragma: no cover
    import numpy

    from .records import Block

# The simulated card's eight channels.
DEFAULT_CHANNELS = 8
# The most channels a layout may have, as the tool takes them.
MOST_CHANNELS = 4096


class LayoutError(ValueError):
    """A layout file or text that is not a channel layout."""


def _numpy() -> Any:
    try:
        import numpy
    except ImportError:
        raise ImportError(
            "this needs numpy (Debian: apt-get install python3-numpy; pip install numpy)"
        ) from None
    return numpy


@dataclass(frozen=True)
class Channel:
    """One channel: its name, its unit, and its linear scale from the raw integer."""

    name: str
    unit: str = ""
    scale: float = 1.0
    offset: float = 0.0

    def physical(self, raw: float) -> float:
        return raw * self.scale + self.offset


@dataclass(frozen=True)
class ChannelValues:
    """One channel's values out of a block (``ChannelLayout.split``).

    Attributes:
        channel: the channel, with its name and unit.
        index: its number in the layout.
        positions: where its values stood in the block (numpy uint64).
        raw: the values as the card sent them (numpy int64).
        values: ``raw * scale + offset`` (numpy float64).
    """

    channel: Channel
    index: int
    positions: "numpy.ndarray"
    raw: "numpy.ndarray"
    values: "numpy.ndarray"


class ChannelLayout:
    """A card's channels, in the order the card interleaves them."""

    def __init__(self, channels: Sequence[Channel]) -> None:
        if not 1 <= len(channels) <= MOST_CHANNELS:
            raise LayoutError(
                f"a layout has 1 to {MOST_CHANNELS} channels, not {len(channels)}"
            )
        self.channels: Tuple[Channel, ...] = tuple(channels)

    @classmethod
    def plain(cls, count: int = DEFAULT_CHANNELS) -> "ChannelLayout":
        """``count`` channels named ch0, ch1, ..., unscaled."""
        if isinstance(count, bool) or not isinstance(count, int):
            raise TypeError(f"the channel count is an int, not {type(count).__name__}")
        if not 1 <= count <= MOST_CHANNELS:
            raise LayoutError(f"the channels are 1 to {MOST_CHANNELS}, not {count}")
        return cls([Channel(f"ch{i}") for i in range(count)])

    @classmethod
    def from_dict(cls, document: Any, source: str = "given") -> "ChannelLayout":
        """A layout from the parsed JSON of a layout file (``{"channels": [...]}``)."""
        listing = document.get("channels") if isinstance(document, Mapping) else None
        if not isinstance(listing, list):
            raise LayoutError(
                f'the layout {source} needs a list "channels", one object for each channel'
            )
        return cls.from_list(listing, source)

    @classmethod
    def from_list(cls, listing: Sequence[Any], source: str = "given") -> "ChannelLayout":
        """A layout from the list of channel objects (a description's ``channels``)."""
        if not 1 <= len(listing) <= MOST_CHANNELS:
            raise LayoutError(
                f"the layout {source} has {len(listing)} channels; 1 to {MOST_CHANNELS} are taken"
            )
        channels = []
        for index, entry in enumerate(listing):
            where = f"the layout {source}: channel {index}"
            if not isinstance(entry, Mapping):
                raise LayoutError(f"{where} is not an object")
            fields: dict = {"name": f"ch{index}", "unit": "", "scale": 1.0, "offset": 0.0}
            for key in ("name", "unit"):
                if key in entry:
                    if not isinstance(entry[key], str):
                        raise LayoutError(f'{where}: "{key}" is not a text')
                    fields[key] = entry[key]
            for key in ("scale", "offset"):
                if key in entry:
                    number = entry[key]
                    if (
                        isinstance(number, bool)
                        or not isinstance(number, (int, float))
                        or not math.isfinite(number)
                    ):
                        raise LayoutError(f'{where}: "{key}" is not a finite number')
                    fields[key] = float(number)
            channels.append(Channel(**fields))
        return cls(channels)

    @classmethod
    def from_json(cls, text: str, source: str = "given") -> "ChannelLayout":
        """A layout from the text of a layout file."""
        try:
            document = json.loads(text)
        except ValueError as error:
            raise LayoutError(f"the layout {source} is not JSON: {error}") from None
        return cls.from_dict(document, source)

    @classmethod
    def load(cls, path: Union[str, "os.PathLike[str]"]) -> "ChannelLayout":
        """Reads a layout file (the one given to ``vorlan record``)."""
        with open(path, encoding="utf-8") as file:
            return cls.from_json(file.read(), os.fspath(path))

    def to_dict(self) -> dict:
        """The layout in the file's own form, every field written."""
        return {
            "channels": [
                {"name": c.name, "unit": c.unit, "scale": c.scale, "offset": c.offset}
                for c in self.channels
            ]
        }

    def __len__(self) -> int:
        return len(self.channels)

    def __getitem__(self, index: int) -> Channel:
        return self.channels[index]

    def __eq__(self, other: object) -> bool:
        return isinstance(other, ChannelLayout) and self.channels == other.channels

    def __hash__(self) -> int:
        return hash(self.channels)

    def __repr__(self) -> str:
        return f"ChannelLayout({list(self.channels)!r})"

    @property
    def names(self) -> List[str]:
        return [c.name for c in self.channels]

    @property
    def is_plain(self) -> bool:
        """True when no channel is scaled: the physical values are the raw ones."""
        return all(c.scale == 1.0 and c.offset == 0.0 for c in self.channels)

    def channel_of(self, value_in_block: Any) -> Any:
        """The channel of value ``j`` of a block: ``j % N`` (an int or a numpy array)."""
        return value_in_block % len(self.channels)

    def physical(self, raw: Any, channels: Any) -> Any:
        """``raw * scale + offset`` of each value's channel, as numpy float64."""
        np = _numpy()
        scale = np.array([c.scale for c in self.channels], dtype=np.float64)
        offset = np.array([c.offset for c in self.channels], dtype=np.float64)
        channels = np.asarray(channels, dtype=np.intp)
        return np.asarray(raw, dtype=np.float64) * scale[channels] + offset[channels]

    def split(self, block: "Block") -> List[ChannelValues]:
        """A block's values channel by channel, scaled; the unwritten positions left out.

        ``block`` is a ``Block`` from ``Card.read_block`` or ``Card.stream``.
        Value ``j`` of it, counting its values only, is channel ``j % N``: an
        unwritten position is a report that sent no values (a marker report,
        say) and moves no channel. Position 0 when it may hold the
        library's failure mark (``block.unsure``) is given as a value, as
        the recordings keep it; check ``block.failure_mark`` where it matters.
        """
        np = _numpy()
        raw = np.asarray(block.values)
        keep = np.frombuffer(block.written, dtype=bool)
        positions = np.flatnonzero(keep).astype(np.uint64)
        channels = np.arange(len(positions)) % len(self.channels)
        kept = raw[keep].astype(np.int64)
        out = []
        for index, channel in enumerate(self.channels):
            mine = channels == index
            values = kept[mine]
            out.append(
                ChannelValues(
                    channel,
                    index,
                    positions[mine],
                    values,
                    values * channel.scale + channel.offset,
                )
            )
        return out
