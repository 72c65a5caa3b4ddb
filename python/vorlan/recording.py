"""Reading a recording back: ``open_recording(path)``.

A recording is what ``vorlan record`` (or a recording from ``vorlan view``'s
page) wrote: an HDF5 file, or a CSV or JSON-lines file with its description
``<file>.json`` beside it. The layout of both is the tool's documented
contract (docs/recording-layout.md in the source); this module reads it
into numpy arrays, one set per card, with every value's position, channel,
time and physical value.

Each value's time: a block's values came from the card between the return
of the card's previous call and the return of this one (the card sends all
the while; a call takes what came since the last). The block's positions
are spread evenly over that span, its last position at the call's return.
The first block of a card, which has no previous call, spans as long as
its positions took in the card's next block (its return alone when it is
the only one); a block after a gap of the card starts at the gap's end.
UTC times follow the same spread, counted back from the block's own UTC
return, so a step of the wall clock never bends a block.
"""

from __future__ import annotations

import csv
import functools
import glob
import io
import json
import os
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

from .layout import ChannelLayout

if TYPE_CHECKING:  # pragma: no cover
    import numpy

LAYOUT_VERSION = 1
"""The newest layout version this package reads."""

UNWRITTEN = -2147483648
"""What a block field holds where no frame of the block wrote it."""

_HDF5_SIGNATURE = b"\x89HDF\r\n\x1a\n"
_MARKER_CHARACTERS = "*?["

PathLike = Union[str, "os.PathLike[str]"]


class RecordingError(ValueError):
    """A file that is not a recording this package can read, or pieces that do not join."""


def _numpy() -> Any:
    try:
        import numpy
    except ImportError:
        raise ImportError(
            "reading a recording needs numpy (Debian: apt-get install python3-numpy; "
            "pip install numpy)"
        ) from None
    return numpy


def _h5py() -> Any:
    try:
        import h5py
    except ImportError:
        raise ImportError(
            "reading an HDF5 recording needs h5py (Debian: apt-get install python3-h5py; "
            "pip install h5py)"
        ) from None
    return h5py


def _pandas() -> Any:
    try:
        import pandas
    except ImportError:
        raise ImportError(
            "a DataFrame needs pandas (Debian: apt-get install python3-pandas; pip install pandas)"
        ) from None
    return pandas


@dataclass(frozen=True)
class Marker:
    """A user's marker: when (elapsed from the recording's first block, and UTC) and what."""

    elapsed_us: int
    utc_us: Optional[int]
    text: str
    source: str = ""


@dataclass(frozen=True)
class Gap:
    """A time a card gave no block (elapsed microseconds), and why when the file says."""

    from_us: int
    to_us: int
    slot: int
    cause: Optional[str] = None


@dataclass(frozen=True)
class StateChange:
    """A card's change of state: from ``before`` (held since ``since_us``) to ``state``."""

    since_us: int
    at_us: int
    state: str
    before: str
    slot: int


def block_dtype(tail_words: int = 2, tail_bytes: int = 2) -> Any:
    """The numpy type of a row of the block table, as the HDF5 layout has it."""
    np = _numpy()
    return np.dtype(
        [
            ("number", "<u8"),
            ("first_position", "<u8"),
            ("positions", "<u4"),
            ("first_value", "<u8"),
            ("result", "<i4"),
            ("info", "<i4", (5,)),
            ("tail_words", "<i4", (tail_words,)),
            ("tail_bytes", "<i4", (tail_bytes,)),
            ("steady_us", "<u8"),
            ("utc_us", "<i8"),
            ("elapsed_us", "<u8"),
        ]
    )


class CardRecording:
    """One card's part of a recording.

    Attributes:
        identity: the card's name in the recording: its serial number, or
            its device path when it has none.
        serial, path, manufacturer, product, slot: as the recording
            describes the card (None where it does not).
        values: the raw integers, holes left out, in position order (numpy;
            int16 or int32 in HDF5 as the file holds them, int32 from the
            text formats).
        positions: each value's position, counted over the whole recording
            from 0 (numpy uint64).
        channels: each value's channel, ``j % N`` for value ``j`` of its
            block counting its values only (numpy int64).
        times: each value's time in seconds from the recording's first
            block (numpy float64; the rule is the module's).
        utc_us: each value's time in UTC, microseconds since 1970 (numpy
            int64), or None where the recording has no UTC time.
        physical: ``raw * scale + offset`` of each value's channel (numpy
            float64).
        blocks: the block table (a numpy structured array, ``block_dtype``).
        holes: the runs of positions without a value, ``position`` and
            ``length`` (numpy structured array).
        gaps, states: the card's gaps and changes of state.
        unsure: positions that may hold the library's failure mark 1
            instead of a measured value (the text formats' ``mark_0``).
        layout: the recording's channel layout.

    ``positions``, ``channels``, ``times``, ``utc_us`` and ``physical`` are
    worked out when first used, and kept: an hour of a card is some 86
    million values, and each of these arrays 8 bytes a value.
    """

    def __init__(self, piece: "_CardPiece", layout: ChannelLayout) -> None:
        np = _numpy()
        attributes = piece.attributes
        self.identity: str = piece.identity
        self.serial: Optional[str] = attributes.get("serial")
        self.path: Optional[str] = attributes.get("path")
        self.manufacturer: Optional[str] = attributes.get("manufacturer")
        self.product: Optional[str] = attributes.get("product")
        self.slot: Optional[int] = attributes.get("slot")
        self.layout = layout
        blocks = piece.blocks if piece.blocks is not None else np.zeros(0, dtype=block_dtype())
        self.blocks = blocks
        self.holes = piece.holes
        self.gaps: List[Gap] = piece.gaps
        self.states: List[StateChange] = piece.states
        self.unsure = np.array(piece.unsure, dtype=np.uint64)
        self._counts = blocks["positions"].astype(np.int64)
        self._firsts = blocks["first_position"].astype(np.int64)
        # Every position without a value (they are few), and how many
        # values each block holds.
        lengths = piece.holes["length"].astype(np.int64)
        run_starts = np.repeat(piece.holes["position"].astype(np.int64), lengths)
        offsets = np.arange(int(lengths.sum())) - np.repeat(np.cumsum(lengths) - lengths, lengths)
        empty = np.sort(run_starts + offsets)
        block = np.searchsorted(self._firsts, empty, side="right") - 1
        inside = (block >= 0) & (empty < (self._firsts + self._counts)[np.maximum(block, 0)])
        self._empty = empty[inside]
        self._written = self._counts - np.bincount(block[inside], minlength=len(blocks))
        # A file read while it is written may hold values or blocks ahead of
        # the other: only what both cover is given.
        self._have = min(int(self._written.sum()), len(piece.values))
        self.values = piece.values[: self._have]

    def __repr__(self) -> str:
        return f"<vorlan.CardRecording {self.identity!r}: {self._have} values>"

    def _value_blocks(self) -> Any:
        # Each value's block.
        np = _numpy()
        return np.repeat(np.arange(len(self.blocks)), self._written)[: self._have]

    @functools.cached_property
    def positions(self) -> "numpy.ndarray":
        np = _numpy()
        firsts, counts = self._firsts, self._counts
        if len(firsts) and (firsts[1:] == firsts[:-1] + counts[:-1]).all():
            every = np.arange(firsts[0], firsts[0] + counts.sum(), dtype=np.int64)
        else:
            every = np.concatenate(
                [np.arange(f, f + c, dtype=np.int64) for f, c in zip(firsts, counts)] or [[]]
            ).astype(np.int64)
        kept = np.delete(every, np.searchsorted(every, self._empty))
        return kept[: self._have].astype(np.uint64)

    @functools.cached_property
    def channels(self) -> "numpy.ndarray":
        # A value's channel counts the values of its block, holes left out:
        # a hole is a report that sent no values (a marker report, a
        # rejected report, a wait that ran out), and the frames after it
        # start again at channel 0.
        np = _numpy()
        first_values = np.cumsum(self._written) - self._written
        channels = np.arange(self._have, dtype=np.int64)
        channels -= first_values[self._value_blocks()]
        channels %= len(self.layout)
        return channels

    @functools.cached_property
    def _elapsed_us(self) -> "numpy.ndarray":
        # The value at position p of block b: start + (p - first + 1) * step,
        # step the block's span over its positions.
        np = _numpy()
        starts, ends = _spans(self.blocks, self.gaps)
        step = (ends - starts) / np.maximum(self._counts, 1)
        base = starts + (1 - self._firsts) * step
        blocks = self._value_blocks()
        return base[blocks] + self.positions.astype(np.float64) * step[blocks]

    @functools.cached_property
    def times(self) -> "numpy.ndarray":
        return self._elapsed_us / 1e6

    @functools.cached_property
    def utc_us(self) -> "Optional[numpy.ndarray]":
        np = _numpy()
        block_utc = self.blocks["utc_us"].astype(np.int64)
        if len(block_utc) == 0 or (block_utc == UNWRITTEN).any():
            return None
        # Counted back from the block's own UTC return.
        blocks = self._value_blocks()
        ends = self.blocks["elapsed_us"].astype(np.float64)
        back = np.round(ends[blocks] - self._elapsed_us).astype(np.int64)
        return block_utc[blocks] - back

    @functools.cached_property
    def physical(self) -> "numpy.ndarray":
        """``raw * scale + offset`` of each value's channel (numpy float64)."""
        return self.layout.physical(self.values, self.channels)

    def channel(self, channel: Union[int, str]) -> Tuple["numpy.ndarray", "numpy.ndarray"]:
        """One channel's times (seconds) and physical values, by index or name."""
        index = self.layout.names.index(channel) if isinstance(channel, str) else channel
        mine = self.channels == index
        return self.times[mine], self.physical[mine]

    def dataframe(self) -> Any:
        """The values as a pandas DataFrame, one row per value.

        Columns: ``position``, ``channel``, ``name``, ``raw``, ``value``
        (physical), ``time_s`` and, where the recording has UTC times,
        ``utc`` (datetime64 in UTC).
        """
        pandas = _pandas()
        np = _numpy()
        names = np.array(self.layout.names, dtype=object)
        columns: Dict[str, Any] = {
            "position": self.positions,
            "channel": self.channels,
            "name": names[self.channels],
            "raw": self.values,
            "value": self.physical,
            "time_s": self.times,
        }
        if self.utc_us is not None:
            columns["utc"] = pandas.to_datetime(self.utc_us, unit="us", utc=True)
        return pandas.DataFrame(columns)


@dataclass
class Recording:
    """A recording opened by ``open_recording``.

    Attributes:
        paths: the files read, in piece order.
        format: ``hdf5``, ``csv-wide``, ``csv-long`` or ``json-lines``.
        layout_version, vorlan_version, start_utc, start_utc_us, count: of
            the first piece.
        pieces: the piece numbers joined.
        layout: the channel layout.
        cards: each card's part, by identity, in the recording's order.
        markers: every marker, in time order.
    """

    paths: List[str]
    format: str
    layout_version: int
    vorlan_version: Optional[str]
    start_utc: Optional[str]
    start_utc_us: Optional[int]
    count: Optional[int]
    pieces: List[int]
    layout: ChannelLayout
    cards: Dict[str, CardRecording]
    markers: List[Marker]

    def __getitem__(self, card: Union[int, str]) -> CardRecording:
        """A card's part by identity, or by its index in the recording."""
        if isinstance(card, int):
            return list(self.cards.values())[card]
        return self.cards[card]

    def __iter__(self) -> Any:
        return iter(self.cards.values())

    def __len__(self) -> int:
        return len(self.cards)

    def dataframe(self) -> Any:
        """Every card's values in one DataFrame, with a ``card`` column (its identity)."""
        pandas = _pandas()
        frames = []
        for card in self.cards.values():
            frame = card.dataframe()
            frame.insert(0, "card", card.identity)
            frames.append(frame)
        return pandas.concat(frames, ignore_index=True) if frames else pandas.DataFrame()


# -- one piece, read into tables --------------------------------------------------------------


@dataclass
class _CardPiece:
    identity: str
    attributes: Dict[str, Any]
    values: Any
    holes: Any
    blocks: Any
    gaps: List[Gap]
    states: List[StateChange]
    unsure: List[int]
    # The text formats number a file's positions from 0; HDF5 over the recording.
    local_positions: bool = False


@dataclass
class _Piece:
    path: str
    format: str
    header: Dict[str, Any]
    layout: ChannelLayout
    cards: List[_CardPiece]
    markers: List[Marker]


def _text(value: Any) -> str:
    if isinstance(value, bytes):
        return value.decode("utf-8", errors="replace")
    return str(value)


def _check_version(version: Any, path: str) -> int:
    try:
        number = int(version)
    except (TypeError, ValueError):
        raise RecordingError(f"{path}: no layout_version: not a vorlan recording") from None
    if number > LAYOUT_VERSION:
        raise RecordingError(
            f"{path} has layout version {number}, and this vorlan package reads up to "
            f"{LAYOUT_VERSION}: read it with a newer vorlan package"
        )
    if number < 1:
        raise RecordingError(f"{path}: layout version {number} is not one vorlan writes")
    return number


def _layout_from_arrays(
    names: Any, units: Any, scale: Any, offset: Any, path: str
) -> ChannelLayout:
    listing = [
        {"name": _text(n), "unit": _text(u), "scale": float(s), "offset": float(o)}
        for n, u, s, o in zip(names, units, scale, offset)
    ]
    return ChannelLayout.from_list(listing, path)


def _h5_rows(group: Any, name: str) -> Any:
    np = _numpy()
    if name not in group:
        return None
    return np.asarray(group[name][...])


def _open_h5(path: str) -> Any:
    h5py = _h5py()
    try:
        return h5py.File(path, "r")
    except OSError:
        # Still being written, or its writer was killed: HDF5 keeps such a
        # file from a plain open; its single-writer/multiple-reader mode
        # reads every block flushed.
        try:
            return h5py.File(path, "r", libver="latest", swmr=True)
        except OSError as error:
            raise RecordingError(
                f"{path}: HDF5 cannot open it ({error}); a file a killed run left "
                "opens after 'h5clear -s --increment FILE' (Debian: hdf5-tools)"
            ) from None


def _read_hdf5(path: str) -> _Piece:
    np = _numpy()
    with _open_h5(path) as file:
        attrs = file.attrs
        version = _check_version(attrs.get("layout_version"), path)
        header = {
            "layout_version": version,
            "vorlan_version": _text(attrs["vorlan_version"]) if "vorlan_version" in attrs else None,
            "start_utc": _text(attrs["start_utc"]) if "start_utc" in attrs else None,
            "start_utc_us": int(attrs["start_utc_us"]) if "start_utc_us" in attrs else None,
            "count": int(attrs["count"]) if "count" in attrs else None,
            "piece": int(attrs.get("piece", 1)),
        }
        layout = _layout_from_arrays(
            attrs["channel_names"],
            attrs["channel_units"],
            attrs["channel_scale"],
            attrs["channel_offset"],
            path,
        )
        cards = []
        for group in (file["cards"].values() if "cards" in file else []):
            gattrs = group.attrs
            card_attrs: Dict[str, Any] = {
                key: _text(gattrs[key])
                for key in ("serial", "path", "manufacturer", "product")
                if key in gattrs
            }
            if "slot" in gattrs:
                card_attrs["slot"] = int(gattrs["slot"])
            if "identity" in gattrs:
                identity = _text(gattrs["identity"])
            else:  # the group's name, "/" and "%" written back
                name = group.name.rsplit("/", 1)[-1]
                identity = name.replace("%2F", "/").replace("%25", "%")
            gaps = [
                Gap(int(r["from_us"]), int(r["to_us"]), int(r["slot"]), _text(r["cause"]))
                for r in (_h5_rows(group, "gaps") if "gaps" in group else [])
            ]
            states = [
                StateChange(
                    int(r["since_us"]), int(r["at_us"]), _text(r["state"]), _text(r["before"]),
                    int(r["slot"]),
                )
                for r in (_h5_rows(group, "states") if "states" in group else [])
            ]
            holes = _h5_rows(group, "holes")
            if holes is None:
                holes = np.zeros(0, dtype=[("position", "<u8"), ("length", "<u8")])
            cards.append(
                _CardPiece(
                    identity,
                    card_attrs,
                    np.asarray(group["values"][...]),
                    holes,
                    _h5_rows(group, "blocks"),
                    gaps,
                    states,
                    [],
                )
            )
        # HDF5 lists the groups by name: the run's order is the slots' at the start.
        cards.sort(key=lambda card: card.attributes.get("slot", 0))
        markers = [
            Marker(int(r["elapsed_us"]), int(r["utc_us"]), _text(r["text"]), _text(r["source"]))
            for r in (_h5_rows(file, "markers") if "markers" in file else [])
        ]
    return _Piece(path, "hdf5", header, layout, cards, markers)


# -- the text formats ---------------------------------------------------------------------------


def _description_path(path: str) -> str:
    return path + ".json"


def _read_description(path: str) -> Dict[str, Any]:
    described = _description_path(path)
    try:
        with open(described, encoding="utf-8") as file:
            description = json.load(file)
    except FileNotFoundError:
        raise RecordingError(
            f"{path}: its description {described} is missing; a CSV or JSON-lines "
            "recording is read with the description the tool writes beside it"
        ) from None
    except ValueError as error:
        raise RecordingError(f"{described} is not JSON: {error}") from None
    if not isinstance(description, dict):
        raise RecordingError(f"{described} is not a recording's description")
    description["layout_version"] = _check_version(description.get("layout_version"), described)
    return description


def _micros(seconds: str) -> int:
    # "12.345678": exact, not through a float.
    whole, _, fraction = seconds.strip().partition(".")
    return int(whole or "0") * 1_000_000 + int((fraction + "000000")[:6])


def _field(value: Any) -> int:
    return UNWRITTEN if value is None or value == "" else int(value)


class _TextCard:
    """A card's rows of a text recording, gathered into the HDF5 layout's tables."""

    def __init__(self, identity: str) -> None:
        self.identity = identity
        self.slot: Optional[int] = None
        self.rows: List[Tuple[Any, ...]] = []
        self.values: List[int] = []
        self.holes: List[Tuple[int, int]] = []
        self.gaps: List[Gap] = []
        self.unsure: List[int] = []
        self.position = 0

    def block(
        self,
        number: int,
        slot: int,
        elapsed_us: int,
        frame: Sequence[int],
        tail_words: Sequence[int],
        tail_bytes: Sequence[int],
        values: Sequence[Optional[int]],
        mark_0: bool,
    ) -> None:
        self.slot = slot if self.slot is None else self.slot
        first_value = len(self.values)
        for offset, value in enumerate(values):
            if value is None:
                at = self.position + offset
                if self.holes and sum(self.holes[-1]) == at:
                    self.holes[-1] = (self.holes[-1][0], self.holes[-1][1] + 1)
                else:
                    self.holes.append((at, 1))
            else:
                self.values.append(value)
        if mark_0:
            self.unsure.append(self.position)
        self.rows.append(
            (
                number,
                self.position,
                len(values),
                first_value,
                frame[0],
                tuple(frame[1:6]),
                tuple(tail_words),
                tuple(tail_bytes),
                elapsed_us,  # the text formats carry no steady clock of their own
                0,
                elapsed_us,
            )
        )
        self.position += len(values)

    def piece(
        self,
        start_utc_us: Optional[int],
        start_elapsed_us: int,
        attributes: Dict[str, Any],
        words: int,
    ) -> _CardPiece:
        np = _numpy()
        blocks = np.array(self.rows, dtype=block_dtype(words, words))
        if start_utc_us is not None and len(blocks):
            # The description's start is the return of the file's first
            # block, of whichever card: start_elapsed_us.
            blocks["utc_us"] = start_utc_us + (
                blocks["elapsed_us"].astype(np.int64) - start_elapsed_us
            )
        else:
            blocks["utc_us"] = UNWRITTEN
        holes = np.array(self.holes, dtype=[("position", "<u8"), ("length", "<u8")])
        attributes = dict(attributes)
        attributes.setdefault("slot", self.slot)
        return _CardPiece(
            self.identity,
            attributes,
            np.array(self.values, dtype=np.int32),
            holes,
            blocks,
            self.gaps,
            [],
            self.unsure,
            local_positions=True,
        )


def _utc_us_of(text: str) -> int:
    """Microseconds since 1970 of an ISO 8601 time in UTC as the tool writes
    it (2027-01-02T20:44:02.123456Z)."""
    import datetime

    moment = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
    delta = moment - epoch
    return (delta.days * 86400 + delta.seconds) * 1_000_000 + delta.microseconds


def _marker_from(entry: Any, elapsed_us: int) -> Marker:
    if isinstance(entry, dict):
        at = entry.get("elapsed_us")
        if at is None and entry.get("elapsed_s") is not None:
            at = _micros(str(entry["elapsed_s"]))
        utc = entry.get("utc_us")
        if utc is None and entry.get("utc"):
            utc = _utc_us_of(str(entry["utc"]))
        return Marker(
            int(elapsed_us if at is None else at),
            None if utc is None else int(utc),
            str(entry.get("text", "")),
            str(entry.get("source", "")),
        )
    return Marker(elapsed_us, None, str(entry), "")


def _read_text(path: str) -> _Piece:
    description = _read_description(path)
    layout = ChannelLayout.from_list(description.get("channels") or [], _description_path(path))
    described_cards = {
        str(card.get("identity")): card
        for card in description.get("cards", [])
        if isinstance(card, dict)
    }
    cards: Dict[str, _TextCard] = {}
    markers: List[Marker] = []

    def card_named(name: str) -> _TextCard:
        if name not in cards:
            cards[name] = _TextCard(name)
        return cards[name]

    with open(path, encoding="utf-8", newline="") as file:
        text = file.read()
    # A file read while it is written may end in a row cut short: the rows
    # are whole up to the last line end.
    text = text[: text.rfind("\n") + 1]
    described_format = description.get("format")
    if described_format == "json-lines" or (described_format is None and text[:1] == "{"):
        kind, words = "json-lines", _read_json_lines(text, path, card_named, markers)
    else:
        kind, words = _read_csv(text, path, card_named, markers)
    if described_format and described_format != kind:
        raise RecordingError(f"{path} reads as {kind}, but its description says {described_format}")
    order = list(described_cards) + [name for name in cards if name not in described_cards]
    start = description.get("start_utc_us")
    firsts = [card.rows[0][10] for card in cards.values() if card.rows]
    start_elapsed = min(firsts) if firsts else 0
    pieces = []
    for name in order:
        described = described_cards.get(name, {})
        attributes = {
            key: described[key]
            for key in ("serial", "path", "manufacturer", "product", "slot")
            if key in described
        }
        pieces.append(
            card_named(name).piece(
                None if start is None else int(start), start_elapsed, attributes, words
            )
        )
    header = {
        "layout_version": description["layout_version"],
        "vorlan_version": description.get("vorlan_version"),
        "start_utc": description.get("start_utc"),
        "start_utc_us": None if start is None else int(start),
        "count": description.get("count"),
        "piece": int(description.get("piece", 1)),
    }
    if start is not None:
        # A CSV marker row has only its elapsed time, which counts from the
        # file's first block, at start_utc_us.
        markers = [
            m if m.utc_us is not None
            else Marker(m.elapsed_us, int(start) + m.elapsed_us - start_elapsed, m.text, m.source)
            for m in markers
        ]
    return _Piece(path, kind, header, layout, pieces, markers)


_FRAME_FIELDS = ("result", "info_result", "info_1", "info_2", "info_3", "kind")


def _read_json_lines(text: str, path: str, card_named: Any, markers: List[Marker]) -> int:
    words = 2
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip():
            continue
        try:
            row = json.loads(line, parse_float=str)  # times exact, as written
        except ValueError as error:
            raise RecordingError(f"{path}, line {number}: not JSON: {error}") from None
        if "summary" in row:
            continue
        elapsed = _micros(str(row.get("elapsed_s", 0))) if "elapsed_s" in row else 0
        if "marker" in row:
            markers.append(_marker_from(row["marker"], elapsed))
            continue
        card = card_named(str(row["card"]))
        if row.get("block") == 0:
            # Block 0 is no block: a gap row, or a row this reader does not know.
            if row.get("gap_s") is not None:
                length = _micros(str(row["gap_s"]))
                card.gaps.append(Gap(elapsed - length, elapsed, int(row["slot"])))
            continue
        words = len([key for key in row if key.startswith("tail_word_")])
        card.block(
            int(row["block"]),
            int(row["slot"]),
            elapsed,
            [_field(row.get(key)) for key in _FRAME_FIELDS],
            [_field(row.get(f"tail_word_{i}")) for i in range(words)],
            [_field(row.get(f"tail_byte_{i}")) for i in range(words)],
            row["values"],
            bool(row.get("mark_0")),
        )
    return words


def _read_csv(text: str, path: str, card_named: Any, markers: List[Marker]) -> Tuple[str, int]:
    reader = csv.reader(io.StringIO(text, newline=""))
    try:
        header = next(reader)
    except StopIteration:
        raise RecordingError(f"{path} is empty: no header") from None
    column = {name: index for index, name in enumerate(header)}
    wide = "value_0" in column
    if not wide and "has_value" not in column:
        raise RecordingError(f"{path}: neither csv-wide nor csv-long by its header")
    # The columns behind the values (card, gap_s, mark_0, and any that come
    # later), counted from the row's end: a block may have more value
    # cells than the header names.
    last_value = max((i for name, i in column.items() if name.startswith("value_")), default=-1)
    tail = header[last_value + 1 :] if wide else []
    # csv-long has no frame fields: its blocks get the two of the other
    # formats, unwritten.
    words = len([name for name in header if name.startswith("tail_word_")]) if wide else 2
    pending: Dict[Tuple[str, str], Any] = {}

    def at_end(row: List[str], name: str) -> str:
        index = tail.index(name) - len(tail)
        return row[index] if len(row) >= len(tail) else ""

    # The tool's marker row: block 0, the text in the card column, and
    # "marker" in kind (csv-wide) or has_value (csv-long).
    flag = "kind" if wide else "has_value"

    def put_marker(row: List[str], get: Any) -> bool:
        if flag in column and get("block") == "0" and get(flag) == "marker":
            markers.append(Marker(_micros(get("elapsed_s")), None, get("card"), ""))
            return True
        if "marker" not in header or get("marker") == "":
            return False
        markers.append(
            Marker(
                _micros(get("elapsed_s")),
                int(get("utc_us")) if "utc_us" in header and get("utc_us") else None,
                get("marker"),
                get("source") if "source" in header else "",
            )
        )
        return True

    def flush_long() -> None:
        for (name, _), block in pending.items():
            card_named(name).block(*block)
        pending.clear()

    for row in reader:
        if not row:
            continue
        if wide:
            get = (lambda name, row=row: at_end(row, name) if name in tail else row[column[name]])
            if put_marker(row, get):
                continue
            card = card_named(get("card"))
            elapsed = _micros(get("elapsed_s"))
            if row[column["block"]] == "0":
                # Block 0 is no block: a gap row, or a row this reader does not know.
                if get("gap_s"):
                    length = _micros(get("gap_s"))
                    card.gaps.append(Gap(elapsed - length, elapsed, int(row[column["slot"]])))
                continue
            count = int(row[column["positions"]])
            cells = row[column["value_0"] : column["value_0"] + count]
            card.block(
                int(row[column["block"]]),
                int(row[column["slot"]]),
                elapsed,
                [_field(row[column[key]]) for key in _FRAME_FIELDS],
                [_field(row[column[f"tail_word_{i}"]]) for i in range(words)],
                [_field(row[column[f"tail_byte_{i}"]]) for i in range(words)],
                [int(cell) if cell != "" else None for cell in cells],
                get("mark_0") == "1",
            )
            continue
        get = (lambda name, row=row: row[column[name]] if column[name] < len(row) else "")
        if put_marker(row, get):
            continue
        name, block = get("card"), get("block")
        elapsed = _micros(get("elapsed_s"))
        if block == "0":
            if get("gap_s"):
                length = _micros(get("gap_s"))
                card_named(name).gaps.append(Gap(elapsed - length, elapsed, int(get("slot"))))
            continue
        key = (name, block)
        if key not in pending:
            # csv-long has no frame fields: they read as unwritten.
            flush_others = [k for k in pending if k[0] == name]
            for other in flush_others:
                card_named(name).block(*pending.pop(other))
            pending[key] = [
                int(block), int(get("slot")), elapsed, [UNWRITTEN] * 6, [UNWRITTEN] * words,
                [UNWRITTEN] * words, [], False,
            ]
        entry = pending[key]
        has_value = get("has_value")
        entry[6].append(int(get("value")) if has_value in ("1", "2") else None)
        if has_value == "2":
            entry[7] = True
    flush_long()
    return ("csv-wide" if wide else "csv-long"), words


# -- joining the pieces and working out the times ---------------------------------------------


def _expand_paths(paths: Union[PathLike, Iterable[PathLike]]) -> List[str]:
    if isinstance(paths, (str, os.PathLike)):
        text = os.fspath(paths)
        if any(c in text for c in _MARKER_CHARACTERS) and not os.path.exists(text):
            found = sorted(glob.glob(text))
            if not found:
                raise FileNotFoundError(f"no recording matches {text}")
            listed = found
        else:
            listed = [text]
    else:
        listed = [os.fspath(p) for p in paths]
    # A pattern may match the descriptions beside the recordings too.
    names = set(listed)
    return [p for p in listed if not (p.endswith(".json") and p[: -len(".json")] in names)]


def _read_piece(path: str) -> _Piece:
    with open(path, "rb") as file:
        signature = file.read(len(_HDF5_SIGNATURE))
    return _read_hdf5(path) if signature == _HDF5_SIGNATURE else _read_text(path)


def _join(pieces: List[_CardPiece]) -> _CardPiece:
    np = _numpy()
    if len(pieces) == 1:
        return pieces[0]
    blocks, holes, unsure = [], [], []
    offset = 0
    positions = 0
    for piece in pieces:
        rows = piece.blocks.copy()
        rows["first_value"] += np.uint64(offset)
        runs = piece.holes.copy()
        if piece.local_positions:
            rows["first_position"] += np.uint64(positions)
            runs["position"] += np.uint64(positions)
            unsure += [u + positions for u in piece.unsure]
        else:
            unsure += piece.unsure
        blocks.append(rows)
        holes.append(runs)
        offset += len(piece.values)
        positions += int(piece.blocks["positions"].astype(np.int64).sum())
    attributes = dict(pieces[-1].attributes)
    for key, value in pieces[0].attributes.items():
        attributes.setdefault(key, value)
    if "slot" in pieces[0].attributes:
        attributes["slot"] = pieces[0].attributes["slot"]
    return _CardPiece(
        pieces[0].identity,
        attributes,
        np.concatenate([p.values for p in pieces]),
        np.concatenate(holes),
        np.concatenate(blocks),
        [g for p in pieces for g in p.gaps],
        [s for p in pieces for s in p.states],
        unsure,
    )


def _spans(blocks: Any, gaps: Sequence[Gap]) -> Tuple[Any, Any]:
    """Each block's start and end in elapsed microseconds (float64), by the module's rule."""
    np = _numpy()
    ends = blocks["elapsed_us"].astype(np.float64)
    counts = blocks["positions"].astype(np.float64)
    starts = np.empty_like(ends)
    if len(ends) == 0:
        return starts, ends
    starts[1:] = ends[:-1]
    starts[0] = -np.inf
    for gap in gaps:
        after = np.searchsorted(ends, gap.to_us, side="left")
        if after < len(ends) and starts[after] < gap.to_us:
            starts[after] = min(float(gap.to_us), ends[after])
    if not np.isfinite(starts[0]):
        # No call before it: as long as its positions took in the next block.
        if len(ends) > 1 and counts[1] > 0:
            starts[0] = ends[0] - (ends[1] - starts[1]) / counts[1] * counts[0]
        else:
            starts[0] = ends[0]
    return starts, ends


def open_recording(
    paths: Union[PathLike, Iterable[PathLike]], *, layout: Optional[ChannelLayout] = None
) -> Recording:
    """Opens a recording the vorlan tool wrote.

    ``paths`` is one file (HDF5, or CSV or JSON lines with its description
    ``<file>.json`` beside it), or the pieces of a rotated recording: a list
    of files or a glob pattern (``"run-*.h5"``), joined in the order of
    their ``piece`` numbers, which must run on from the first without a
    gap. ``layout`` replaces the recording's own channel layout.

    Raises:
        RecordingError: a file is not a recording, has a layout version
            newer than this package reads, lacks its description, or the
            pieces do not join.
        ImportError: numpy is missing, or h5py for an HDF5 file.
    """
    files = _expand_paths(paths)
    if not files:
        raise RecordingError("no recording given")
    pieces = sorted((_read_piece(p) for p in files), key=lambda p: p.header["piece"])
    numbers = [p.header["piece"] for p in pieces]
    for before, after, piece in zip(numbers, numbers[1:], pieces[1:]):
        if after == before:
            raise RecordingError(f"{piece.path} is piece {after} again")
        if after != before + 1:
            raise RecordingError(
                f"piece {before + 1} is missing before {piece.path} (piece {after})"
            )
    formats = {p.format for p in pieces}
    if len(formats) > 1:
        raise RecordingError(f"the pieces are in different formats: {', '.join(sorted(formats))}")
    first = pieces[0]
    chosen = layout or first.layout
    by_card: Dict[str, List[_CardPiece]] = {}
    for piece in pieces:
        for card in piece.cards:
            by_card.setdefault(card.identity, []).append(card)
    cards = {name: CardRecording(_join(parts), chosen) for name, parts in by_card.items()}
    markers = sorted((m for p in pieces for m in p.markers), key=lambda m: m.elapsed_us)
    header = first.header
    return Recording(
        paths=[p.path for p in pieces],
        format=first.format,
        layout_version=header["layout_version"],
        vorlan_version=header["vorlan_version"],
        start_utc=header["start_utc"],
        start_utc_us=header["start_utc_us"],
        count=header["count"],
        pieces=numbers,
        layout=chosen,
        cards=cards,
        markers=markers,
    )
