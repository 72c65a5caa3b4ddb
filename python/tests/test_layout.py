"""ChannelLayout: the tool's layout file, and a live block split into channels."""

from __future__ import annotations

import json
from pathlib import Path

import pytest

import vorlan


def test_a_layout_file(tmp_path: Path) -> None:
    path = tmp_path / "layout.json"
    path.write_text(json.dumps({"channels": [
        {"name": "inlet", "unit": "V", "scale": 0.000305, "offset": 0},
        {"name": "outlet", "unit": "degC", "scale": 0.01, "offset": -40},
        {},
    ]}))
    layout = vorlan.ChannelLayout.load(path)
    assert list(layout) == [
        vorlan.Channel("inlet", "V", 0.000305, 0.0),
        vorlan.Channel("outlet", "degC", 0.01, -40.0),
        vorlan.Channel("ch2"),  # every field left out: named by its index, unscaled
    ]
    assert vorlan.ChannelLayout.from_dict(layout.to_dict()) == layout
    assert layout.channel_of(7) == 1 and not layout.is_plain
    assert vorlan.ChannelLayout.plain().names == [f"ch{i}" for i in range(8)]


@pytest.mark.parametrize(
    ("text", "message"),
    [
        pytest.param("{", "is not JSON", id="not JSON"),
        pytest.param('{"channel": []}', 'needs a list "channels"', id="no list"),
        pytest.param('{"channels": []}', "has 0 channels; 1 to 4096", id="no channel"),
        pytest.param('{"channels": [1]}', "channel 0 is not an object", id="not an object"),
        pytest.param('{"channels": [{"name": 5}]}', '"name" is not a text', id="name a number"),
        pytest.param('{"channels": [{"scale": "2"}]}', '"scale" is not a finite number',
                     id="scale a text"),
        pytest.param('{"channels": [{"offset": NaN}]}', '"offset" is not a finite number',
                     id="offset NaN"),
        pytest.param('{"channels": [{"scale": true}]}', '"scale" is not a finite number',
                     id="scale a bool"),
    ],
)
def test_what_is_no_layout(text: str, message: str) -> None:
    with pytest.raises(vorlan.LayoutError, match=message):
        vorlan.ChannelLayout.from_json(text, "L")


def test_a_live_block_split_into_channels(card: vorlan.Card) -> None:
    np = pytest.importorskip("numpy")
    # 1024 reports: at least one is a marker report, a position without a value.
    block = card.read_block(24576)
    assert block.unwritten
    layout = vorlan.ChannelLayout(
        [vorlan.Channel(f"c{i}", scale=2.0 if i == 4 else 1.0, offset=1.0 if i == 4 else 0.0)
         for i in range(8)]
    )
    channels = layout.split(block)
    assert [c.channel.name for c in channels] == layout.names
    raw = [c.raw for c in channels]
    assert len({len(r) for r in raw}) == 1
    assert 8 * len(raw[0]) == len(block.values) - len(block.unwritten)
    # The ramps rise by 16, 32, 64 and 128 a sample: channel 4 + m is
    # 2^m times channel 4, in every sample, after the marker report too.
    for m in range(1, 4):
        assert ((raw[4] << m) % 65536 == raw[4 + m]).all()
    assert (channels[4].values == raw[4] * 2.0 + 1.0).all()
    assert not np.isin(channels[0].positions, block.unwritten).any()
