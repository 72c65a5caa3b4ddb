"""open_recording: HDF5 files made here by the layout's own rules, and the tool's text formats."""

from __future__ import annotations

import json
import math
import os
import subprocess
import sys
from pathlib import Path
from typing import Any, Dict, List, Sequence

import pytest

import vorlan
from vorlan.recording import UNWRITTEN

from conftest import TOOL

np = pytest.importorskip("numpy")

LAYOUT = vorlan.ChannelLayout(
    [vorlan.Channel("inlet", "V", 0.5, -1.0), vorlan.Channel("outlet", "degC", 0.01, -40.0)]
)
START_UTC_US = 1798923842123456  # 2027-01-02T21:04:02.123456Z


# -- HDF5 files written here, as docs/recording-layout.md lays them out -----------------------


def _h5py() -> Any:
    return pytest.importorskip("h5py")


def _block_rows(blocks: Sequence[Dict[str, Any]]) -> Any:
    rows = np.zeros(len(blocks), dtype=vorlan.recording.block_dtype())
    for row, block in zip(rows, blocks):
        for key, value in block.items():
            row[key] = value
    return rows


def write_h5(
    path: Path,
    cards: Sequence[Dict[str, Any]],
    markers: Sequence[tuple] = (),
    version: int = 1,
    piece: int = 1,
    start_utc_us: int = START_UTC_US,
) -> None:
    h5py = _h5py()
    text = h5py.string_dtype()
    with h5py.File(path, "w", libver="latest") as file:
        attrs = file.attrs
        attrs["layout_version"] = version
        attrs["vorlan_version"] = "0.2.0"
        attrs["start_utc"] = "2027-01-02T21:04:02.123456Z"
        attrs["start_utc_us"] = np.int64(start_utc_us)
        attrs["count"] = np.uint32(960)
        attrs["piece"] = np.uint32(piece)
        attrs.create("channel_names", LAYOUT.names, dtype=text)
        attrs.create("channel_units", [c.unit for c in LAYOUT], dtype=text)
        attrs["channel_scale"] = np.array([c.scale for c in LAYOUT], dtype=np.float64)
        attrs["channel_offset"] = np.array([c.offset for c in LAYOUT], dtype=np.float64)
        for card in cards:
            identity = card["identity"]
            group = file.create_group(
                "cards/" + identity.replace("%", "%25").replace("/", "%2F")
            )
            for key in ("identity", "serial", "path", "manufacturer", "product"):
                group.attrs[key] = card.get(key, identity if key == "identity" else "")
            group.attrs["slot"] = np.uint32(card.get("slot", 0))
            group.attrs["value_bits"] = np.uint32(16)
            group.create_dataset(
                "values", data=np.array(card["values"], dtype=np.int16), maxshape=(None,),
                chunks=(512 * 1024,), shuffle=True, compression="gzip",
            )
            holes = np.array(
                card.get("holes", []), dtype=[("position", "<u8"), ("length", "<u8")]
            )
            group.create_dataset("holes", data=holes, maxshape=(None,), chunks=True)
            group.create_dataset(
                "blocks", data=_block_rows(card["blocks"]), maxshape=(None,), chunks=True
            )
            gaps = np.array(
                card.get("gaps", []),
                dtype=[("from_us", "<u8"), ("to_us", "<u8"), ("slot", "<u4"), ("cause", text)],
            )
            group.create_dataset("gaps", data=gaps, maxshape=(None,), chunks=True)
            states = np.array(
                card.get("states", []),
                dtype=[("since_us", "<u8"), ("at_us", "<u8"), ("state", text), ("before", text),
                       ("slot", "<u4")],
            )
            group.create_dataset("states", data=states, maxshape=(None,), chunks=True)
        rows = np.array(
            list(markers),
            dtype=[("elapsed_us", "<u8"), ("utc_us", "<i8"), ("text", text), ("source", text)],
        )
        file.create_dataset("markers", data=rows, maxshape=(None,), chunks=True)


def _block(number: int, first: int, count: int, first_value: int, elapsed: int) -> dict:
    return {
        "number": number, "first_position": first, "positions": count,
        "first_value": first_value, "result": 1, "info": [1, 8, 3, 0, 34],
        "tail_words": [number * 10, 1000], "tail_bytes": [0, 0],
        "steady_us": 5_000_000 + elapsed, "utc_us": START_UTC_US + elapsed,
        "elapsed_us": elapsed,
    }


# Card A: three blocks of 4 positions, elapsed 1000, 2000 and 6000 us, a
# gap from 2500 to 5000 us; positions 2 and 9-11 hold no value. Card B,
# known by its path: one block.
CARD_A = {
    "identity": "SIM-0001", "serial": "SIM-0001", "path": "simulated:1",
    "manufacturer": "Vorlan (simulated)", "product": "Simulated card 1", "slot": 0,
    "values": [10, 11, 13, 14, 15, 16, 17, 18],
    "holes": [(2, 1), (9, 3)],
    "blocks": [_block(1, 0, 4, 0, 1000), _block(2, 4, 4, 3, 2000), _block(3, 8, 4, 7, 6000)],
    "gaps": [(2500, 5000, 0, "gone")],
    "states": [(0, 2500, "gone", "reading", 0), (2500, 5000, "reading", "gone", 0)],
}
CARD_B = {
    "identity": "/dev/hidraw3", "path": "/dev/hidraw3", "slot": 1,
    "values": [-5, 7], "blocks": [_block(1, 0, 2, 0, 1500)],
}
MARKERS = [
    (1500, START_UTC_US + 1500, "valve open", "stdin"),
    (5500, START_UTC_US + 5500, "ünïcode", "page"),
]


def test_hdf5_every_value_hole_and_marker(tmp_path: Path) -> None:
    write_h5(tmp_path / "run.h5", [CARD_A, CARD_B], MARKERS)
    recording = vorlan.open_recording(tmp_path / "run.h5")
    assert (recording.format, recording.layout_version, recording.count) == ("hdf5", 1, 960)
    assert (recording.start_utc_us, recording.pieces) == (START_UTC_US, [1])
    assert recording.layout == LAYOUT
    assert list(recording.cards) == ["SIM-0001", "/dev/hidraw3"]
    a = recording["SIM-0001"]
    assert (a.serial, a.path, a.slot) == ("SIM-0001", "simulated:1", 0)
    assert a.product == "Simulated card 1"
    assert a.values.dtype == np.int16
    assert a.values.tolist() == CARD_A["values"]
    assert a.positions.tolist() == [0, 1, 3, 4, 5, 6, 7, 8]
    # Value j of its block, holes left out, is channel j % 2.
    assert a.channels.tolist() == [0, 1, 0, 0, 1, 0, 1, 0]
    assert a.physical.tolist() == [4.0, -39.89, 5.5, 6.0, -39.85, 7.0, -39.83, 8.0]
    assert a.gaps == [vorlan.Gap(2500, 5000, 0, "gone")]
    assert [s.state for s in a.states] == ["gone", "reading"]
    assert a.blocks["tail_words"][:, 0].tolist() == [10, 20, 30]
    b = recording[1]
    assert (b.identity, b.serial, b.values.tolist(), b.physical.tolist()) == (
        "/dev/hidraw3", "", [-5, 7], [-3.5, -39.93]
    )
    assert recording.markers == [
        vorlan.Marker(1500, START_UTC_US + 1500, "valve open", "stdin"),
        vorlan.Marker(5500, START_UTC_US + 5500, "ünïcode", "page"),
    ]


def test_each_value_time_by_the_rule(tmp_path: Path) -> None:
    # Block 1 (no call before it) spans as long as its 4 positions took in
    # block 2: 1000 us, so 0..1000; block 2 spans 1000..2000; block 3
    # starts at the gap's end, 5000, not at block 2's return.
    write_h5(tmp_path / "run.h5", [CARD_A])
    card = vorlan.open_recording(tmp_path / "run.h5")[0]
    every = {0: 250, 1: 500, 2: 750, 3: 1000, 4: 1250, 5: 1500, 6: 1750, 7: 2000, 8: 5250}
    expected = [every[p] for p in card.positions.tolist()]
    assert (card.times * 1e6).round().tolist() == expected
    assert card.utc_us.tolist() == [START_UTC_US + t for t in expected]


@pytest.mark.parametrize(
    ("ends", "counts", "gaps", "times"),
    [
        pytest.param([100], [2], [], [100, 100], id="a lone block: at its return"),
        pytest.param([100, 300], [2, 4], [], [50, 100, 150, 200, 250, 300],
                     id="first block by the next's rate"),
        pytest.param([100, 300], [1, 2], [(150, 200)], [100, 250, 300],
                     id="after a gap: from its end"),
        pytest.param([100, 300], [2, 2], [(50, 80)], [90, 100, 200, 300],
                     id="a first block after a gap: from its end"),
        pytest.param([100, 300], [2, 2], [(150, 250)], [75, 100, 275, 300],
                     id="a first block by the next's rate after its gap"),
        pytest.param([100, 100], [1, 1], [], [100, 100], id="two blocks at one moment"),
    ],
)
def test_the_time_rule_table(
    tmp_path: Path, ends: List[int], counts: List[int], gaps: list, times: List[int]
) -> None:
    first = np.concatenate([[0], np.cumsum(counts)[:-1]]).tolist()
    card = {
        "identity": "c", "values": list(range(sum(counts))),
        "blocks": [
            _block(i + 1, f, n, f, e) for i, (f, n, e) in enumerate(zip(first, counts, ends))
        ],
        "gaps": [(g[0], g[1], 0, "gone") for g in gaps],
    }
    write_h5(tmp_path / "t.h5", [card])
    assert (vorlan.open_recording(tmp_path / "t.h5")[0].times * 1e6).round().tolist() == times


def test_hdf5_pieces_join_in_order(tmp_path: Path) -> None:
    # One recording cut after block 2: positions and blocks run on.
    first = dict(CARD_A, values=CARD_A["values"][:7], holes=[(2, 1)], blocks=CARD_A["blocks"][:2],
                 gaps=[], states=[])
    second = dict(CARD_A, values=[18], holes=[(9, 3)], gaps=CARD_A["gaps"], states=[],
                  blocks=[dict(CARD_A["blocks"][2], first_value=0)])
    write_h5(tmp_path / "run-0002.h5", [second], MARKERS[1:], piece=2)
    write_h5(tmp_path / "run-0001.h5", [first], MARKERS[:1], piece=1)
    whole_path = tmp_path / "whole" / "run.h5"
    whole_path.parent.mkdir()
    write_h5(whole_path, [CARD_A], MARKERS)
    whole = vorlan.open_recording(whole_path)[0]
    for given in (str(tmp_path / "run-*.h5"), [tmp_path / "run-0002.h5", tmp_path / "run-0001.h5"]):
        recording = vorlan.open_recording(given)
        assert recording.pieces == [1, 2]
        joined = recording[0]
        for name in ("values", "positions", "channels", "times", "utc_us"):
            assert getattr(joined, name).tolist() == getattr(whole, name).tolist(), name
        assert joined.blocks["first_value"].tolist() == [0, 3, 7]
        assert [m.text for m in recording.markers] == ["valve open", "ünïcode"]


@pytest.mark.parametrize(
    ("pieces", "message"),
    [
        pytest.param([1, 3], "piece 2 is missing", id="a piece missing"),
        pytest.param([1, 1], "is piece 1 again", id="a piece twice"),
    ],
)
def test_pieces_that_do_not_join(tmp_path: Path, pieces: List[int], message: str) -> None:
    for n, piece in enumerate(pieces):
        write_h5(tmp_path / f"run-{n}.h5", [CARD_B], piece=piece)
    with pytest.raises(vorlan.RecordingError, match=message):
        vorlan.open_recording(str(tmp_path / "run-*.h5"))


def test_a_newer_layout_is_refused(tmp_path: Path) -> None:
    write_h5(tmp_path / "new.h5", [CARD_B], version=2)
    with pytest.raises(vorlan.RecordingError, match="layout version 2.*reads up to 1"):
        vorlan.open_recording(tmp_path / "new.h5")
    recording = tmp_path / "new.csv"
    recording.write_text("block,slot,position,elapsed_s,value,has_value,card,gap_s\n")
    (tmp_path / "new.csv.json").write_text(json.dumps({"layout_version": 2}))
    with pytest.raises(vorlan.RecordingError, match="layout version 2"):
        vorlan.open_recording(recording)


def test_without_h5py_the_error_names_it(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    write_h5(tmp_path / "run.h5", [CARD_B])
    monkeypatch.setitem(sys.modules, "h5py", None)
    with pytest.raises(ImportError, match="python3-h5py.*pip install h5py"):
        vorlan.open_recording(tmp_path / "run.h5")


# Appends one block of two values to card B's tables in SWMR mode, flushes,
# says so and waits to be killed.
_SWMR_WRITER = """
import sys, time, h5py, numpy as np
file = h5py.File(sys.argv[1], "a", libver="latest")
file.swmr_mode = True
group = file["cards/%2Fdev%2Fhidraw3"]
values, blocks = group["values"], group["blocks"]
values.resize((4,))
values[2:] = [8, 9]
row = blocks[0]
row["number"], row["first_position"], row["first_value"], row["elapsed_us"] = 2, 2, 2, 2500
blocks.resize((2,))
blocks[1] = row
file.flush()
print("flushed", flush=True)
time.sleep(60)
"""


def test_a_killed_writer_leaves_a_file_that_opens(tmp_path: Path) -> None:
    _h5py()
    path = tmp_path / "killed.h5"
    write_h5(path, [CARD_B])
    writer = subprocess.Popen([sys.executable, "-c", _SWMR_WRITER, str(path)],
                              stdout=subprocess.PIPE, text=True)
    try:
        assert writer.stdout is not None and writer.stdout.readline() == "flushed\n"
        assert vorlan.open_recording(path)[0].values.tolist() == [-5, 7, 8, 9]  # during the run
    finally:
        writer.kill()  # SIGKILL: the file stays marked as open for writing
        writer.wait()
    card = vorlan.open_recording(path)[0]
    assert card.values.tolist() == [-5, 7, 8, 9]
    assert card.blocks["number"].tolist() == [1, 2]


# -- the tool's text formats, against the simulated card's signal -----------------------------


def expected_signal(total_positions: int) -> tuple:
    """The simulated card's positions and values from its first report on.

    Report k is 24 values, value j channel j % 8 of sample 3k + j // 8:
    sines of 1, 2, 5, 10 Hz about 32768 (amplitude 30000, 3000 samples a
    second) on channels 0-3, ramps of 16, 32, 64, 128 a sample (mod 65536)
    on 4-7; report k with k % 1000 == 999 is a marker: one position, no value.
    """
    positions, values = [], []
    position = k = 0
    while position < total_positions:
        if k % 1000 == 999:
            position += 1
        else:
            for j in range(24):
                channel, sample = j % 8, 3 * k + j // 8
                if channel < 4:
                    wave = math.sin(2 * math.pi * (1, 2, 5, 10)[channel] * (sample / 3000))
                    value = math.floor(32768 + 30000 * wave + 0.5)
                else:
                    value = sample * (16 << (channel - 4)) % 65536
                positions.append(position + j)
                values.append(value)
            position += 24
        k += 1
    keep = [i for i, p in enumerate(positions) if p < total_positions]
    return [positions[i] for i in keep], [values[i] for i in keep]


def record(tmp_path: Path, name: str, fmt: str, cards: int = 1, *extra: str) -> Path:
    if TOOL is None:
        pytest.skip("the vorlan tool is not built (VORLAN_TOOL names it)")
    out = tmp_path / name
    slots = [arg for slot in range(cards) for arg in ("--slot", str(slot))]
    subprocess.run(
        [TOOL, "--library", os.environ["VORLAN_LIBRARY"], "record", *slots, "--blocks", "6",
         "--count", "4800", "--format", fmt, "-o", str(out), *extra],
        env=dict(os.environ, VORLAN_SIMULATED_CARDS=str(cards)),
        check=True, capture_output=True, timeout=120,
    )
    description = Path(str(out) + ".json")
    if not description.exists():
        # What the tool writes beside a text recording (docs/recording-layout.md).
        description.write_text(json.dumps({
            "layout_version": 1, "vorlan_version": vorlan.__version__, "format": fmt,
            "start_utc": "2027-01-02T21:04:02.123456Z", "start_utc_us": START_UTC_US,
            "count": 4800, "piece": 1,
            "channels": [{"name": f"ch{i}", "unit": "", "scale": 1, "offset": 0} for i in range(8)],
            "cards": [{"identity": f"SIM-{n + 1:04d}", "serial": f"SIM-{n + 1:04d}",
                       "path": f"simulated:{n + 1}", "manufacturer": "Vorlan (simulated)",
                       "product": f"Simulated card {n + 1}", "slot": n} for n in range(cards)],
            "columns": [],
        }))
    return out


FORMATS = ["csv-wide", "csv-long", "json-lines"]


@pytest.mark.parametrize("fmt", FORMATS)
def test_the_tools_recording_holds_the_cards_signal(tmp_path: Path, fmt: str) -> None:
    path = record(tmp_path, "run.rec", fmt, 2)
    recording = vorlan.open_recording(path)
    assert recording.format == fmt
    assert list(recording.cards) == ["SIM-0001", "SIM-0002"]
    for slot, card in enumerate(recording):
        assert (card.slot, card.path) == (slot, f"simulated:{slot + 1}")
        total = int(card.blocks["positions"].sum())
        assert total >= 6 * 4800 and card.blocks["number"].tolist() == [1, 2, 3, 4, 5, 6]
        positions, values = expected_signal(total)
        assert card.positions.tolist() == positions  # every hole at its marker report
        assert card.values.tolist() == values
        assert card.holes.tolist() == [(23976, 1)]  # report 999
        # Every frame's values start again at channel 0, also after the marker.
        assert card.channels.tolist() == [i % 8 for i in range(len(values))]
        assert card.physical.tolist() == values  # a plain layout
        times = card.times
        assert (np.diff(times) >= 0).all()
        # The start is the run's first block's return, elapsed 0, of either card.
        start = json.loads(Path(str(path) + ".json").read_text())["start_utc_us"]
        assert card.utc_us[-1] == start + card.blocks["elapsed_us"][-1]
    if fmt != "csv-long":
        assert recording[0].blocks["tail_words"][:, 0].tolist()[:4] == [199, 399, 599, 799]


def test_the_three_formats_read_alike(tmp_path: Path) -> None:
    cards = [vorlan.open_recording(record(tmp_path, f"run.{fmt}", fmt))[0] for fmt in FORMATS]
    for other in cards[1:]:
        for name in ("values", "positions", "channels"):
            assert getattr(other, name).tolist() == getattr(cards[0], name).tolist()
        assert other.blocks["positions"].tolist() == cards[0].blocks["positions"].tolist()


def _cut(path: Path, rows_in_first: int, header: bool) -> List[Path]:
    """Cuts a text recording into two pieces, each with its description."""
    lines = path.read_text().splitlines(keepends=True)
    head, body = (lines[:1], lines[1:]) if header else ([], lines)
    described = json.loads(Path(str(path) + ".json").read_text())
    pieces = []
    for number, part in enumerate((body[:rows_in_first], body[rows_in_first:]), 1):
        piece = path.with_name(f"run-{number:04d}{path.suffix}")
        piece.write_text("".join(head + part))
        Path(str(piece) + ".json").write_text(json.dumps(dict(described, piece=number)))
        pieces.append(piece)
    return pieces


@pytest.mark.parametrize("fmt", ["csv-wide", "json-lines"])
def test_text_pieces_join_as_one_recording(tmp_path: Path, fmt: str) -> None:
    whole = record(tmp_path, "whole.rec", fmt)
    _cut(whole, 4, header=fmt != "json-lines")
    joined = vorlan.open_recording(str(tmp_path / "run-*.rec"))
    assert joined.pieces == [1, 2]
    one = vorlan.open_recording(whole)[0]
    for name in ("values", "positions", "channels", "times"):
        assert getattr(joined[0], name).tolist() == getattr(one, name).tolist(), name


def test_a_text_recording_without_its_description(tmp_path: Path) -> None:
    recording = tmp_path / "run.csv"
    recording.write_text("block,slot,position,elapsed_s,value,has_value,card,gap_s\n")
    with pytest.raises(vorlan.RecordingError, match=r"run.csv.json is missing"):
        vorlan.open_recording(recording)


@pytest.mark.parametrize(
    ("fmt", "rows", "expected"),
    [
        pytest.param(
            "csv-long",
            "block,slot,position,elapsed_s,value,has_value,card,gap_s\n"
            "1,0,0,0.000000,1,2,A,\n1,0,1,0.000000,,0,A,\n1,0,2,0.000000,5,1,A,\n"
            "0,0,,2.500000,,0,A,1.500000\n2,0,0,3.000000,6,1,A,\n2,0,1,3.00",
            {"values": [1, 5, 6], "positions": [0, 2, 3], "unsure": [0], "holes": [(1, 1)],
             "gaps": [vorlan.Gap(1_000_000, 2_500_000, 0)]},
            id="csv-long: a failure mark, a hole, a gap, a last row cut short",
        ),
        pytest.param(
            "csv-long",
            "block,slot,position,elapsed_s,value,has_value,card,gap_s\n"
            "1,0,0,0.000000,4,1,A,\n0,,,1.500000,,marker,\"valve, open\",\n"
            "0,0,,2.000000,,0,A,\n",
            {"values": [4], "positions": [0], "unsure": [], "holes": [], "gaps": [],
             "markers": [vorlan.Marker(1_500_000, START_UTC_US + 1_500_000, "valve, open", "")]},
            id="csv: a marker row, a block-0 row of another kind",
        ),
        pytest.param(
            "json-lines",
            '{"block":1,"slot":0,"elapsed_s":0.000000,"result":255,"info_result":null,'
            '"info_1":null,"info_2":null,"info_3":null,"kind":null,"tail_word_0":null,'
            '"tail_word_1":null,"tail_byte_0":null,"tail_byte_1":null,"card":"A","mark_0":1,'
            '"positions":2,"values":[1,null]}\n'
            '{"marker":{"elapsed_s":0.250000,"utc":"2027-01-02T21:04:02.373456Z","text":"go",'
            '"source":"stdin"}}\n'
            '{"summary":{"card":"A"}}\n',
            {"values": [1], "positions": [0], "unsure": [0], "holes": [(1, 1)], "gaps": [],
             "markers": [vorlan.Marker(250_000, START_UTC_US + 250_000, "go", "stdin")],
             "kind": [UNWRITTEN]},
            id="json-lines: a block without a frame, a marker, the summary",
        ),
    ],
)
def test_text_rows_by_hand(tmp_path: Path, fmt: str, rows: str, expected: Dict[str, Any]) -> None:
    path = tmp_path / "run.txt"
    path.write_text(rows)
    Path(str(path) + ".json").write_text(json.dumps({
        "layout_version": 1, "format": fmt, "start_utc_us": START_UTC_US, "piece": 1,
        "channels": [{"name": "x"}],
        "cards": [{"identity": "A", "serial": "A", "slot": 0}, {"identity": "B", "slot": 1}],
    }))
    recording = vorlan.open_recording(path)
    assert list(recording.cards) == ["A", "B"]
    assert (recording["B"].values.tolist(), recording["B"].slot) == ([], 1)  # no block came
    card = recording["A"]
    assert card.values.tolist() == expected["values"]
    assert card.positions.tolist() == expected["positions"]
    assert card.unsure.tolist() == expected["unsure"]
    assert card.holes.tolist() == expected["holes"]
    assert card.gaps == expected["gaps"]
    assert recording.markers == expected.get("markers", [])
    if "kind" in expected:
        assert card.blocks["info"][:, 4].tolist() == expected["kind"]


def test_a_dataframe_where_pandas_is_installed(tmp_path: Path) -> None:
    pytest.importorskip("pandas")
    write_h5(tmp_path / "run.h5", [CARD_A, CARD_B])
    frame = vorlan.open_recording(tmp_path / "run.h5").dataframe()
    assert list(frame.columns) == [
        "card", "position", "channel", "name", "raw", "value", "time_s", "utc"
    ]
    assert len(frame) == 10 and frame["name"].tolist()[:2] == ["inlet", "outlet"]


def test_without_pandas_the_error_names_it(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    write_h5(tmp_path / "run.h5", [CARD_B])
    recording = vorlan.open_recording(tmp_path / "run.h5")
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError, match="python3-pandas"):
        recording.dataframe()
