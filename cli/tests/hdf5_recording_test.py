"""vorlan record --format hdf5 on the simulated card, read back with h5py.

VORLAN_TOOL names the tool; VORLAN_PANEL_TESTS set: it has the panel, whose
page records too. h5clear (hdf5-tools) is used when it is there.
"""

from __future__ import annotations

import json
import math
import os
import shutil
import signal
import subprocess
import sys
import time
import urllib.error
import urllib.request
from datetime import datetime, timezone
from pathlib import Path
from typing import Any, Dict, List

import h5py
import numpy as np
import pytest

TOOL = os.environ["VORLAN_TOOL"]
VERSION = os.environ.get("VORLAN_VERSION", "")

# The simulated card: report k is a frame of three samples of eight
# channels (sines of 1, 2, 5 and 10 Hz, ramps of 16, 32, 64 and 128 per
# sample), 3000 samples a second; every thousandth report is a marker.
CHANNELS = 8
SAMPLES_PER_FRAME = 3
SAMPLES_PER_SECOND = 3000
SINE_HZ = (1, 2, 5, 10)
RAMP_STEP = (16, 32, 64, 128)
VALUES_PER_FRAME = CHANNELS * SAMPLES_PER_FRAME
NONE = -(2**31)  # a position without a value, in the arrays below


def channel_value(channel: int, sample: int) -> int:
    if channel < len(SINE_HZ):
        wave = math.sin(2 * math.pi * SINE_HZ[channel] * (sample / SAMPLES_PER_SECOND))
        return math.floor(32768 + 30000 * wave + 0.5)
    return sample * RAMP_STEP[channel - len(SINE_HZ)] % 65536


def report_positions(k: int) -> List[int]:
    if k % 1000 == 999:
        return [NONE]
    return [
        channel_value(j % CHANNELS, k * SAMPLES_PER_FRAME + j // CHANNELS)
        for j in range(VALUES_PER_FRAME)
    ]


def run_env(clock: str, **extra: str) -> Dict[str, str]:
    env = dict(os.environ, VORLAN_SIMULATED_CLOCK=clock)
    env.pop("VORLAN_SIMULATED_FAULTS", None)
    env.update(extra)
    return env


def record(path: Path, *args: str, clock: str = "virtual", **env: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        [TOOL, "--simulated", "--quiet", "record", "--format", "hdf5", "-o", str(path), *args],
        env=run_env(clock, **env),
        capture_output=True,
        text=True,
        timeout=60,
        check=False,
    )


def positions_of(card: Any) -> np.ndarray:
    """Every position of the card: its value, or NONE where a hole is."""
    blocks = card["blocks"][:]
    total = int(blocks["first_position"][-1]) + int(blocks["positions"][-1]) if len(blocks) else 0
    out = np.zeros(total, dtype=np.int64)
    empty = np.zeros(total, dtype=bool)
    for hole in card["holes"][:]:
        empty[int(hole["position"]) : int(hole["position"]) + int(hole["length"])] = True
    values = card["values"][:]
    assert len(values) >= total - int(empty.sum())
    out[~empty] = values[: total - int(empty.sum())]
    out[empty] = NONE
    return out


def check_signal(card: Any) -> int:
    """The card's positions are the simulated stream, exactly, up to its
    last block; returns how many positions that is."""
    blocks = card["blocks"][:]
    positions = positions_of(card).tolist()
    # The blocks cover the positions one after the other, each pointing at
    # its first value.
    assert blocks["number"].tolist() == list(range(1, len(blocks) + 1))
    ends = blocks["first_position"] + blocks["positions"]
    assert (blocks["first_position"][1:] == ends[:-1]).all()
    written = np.array([p != NONE for p in positions])
    starts = np.concatenate([[0], np.cumsum(written)])
    assert (blocks["first_value"] == starts[blocks["first_position"].astype(np.int64)]).all()
    # Back from the last frame (its number is the first tail word of the
    # last block; a fresh reader keeps it within 16 bits).
    k = int(blocks["tail_words"][-1][0])
    tail = [NONE] if positions[-1] == NONE else []
    expected: List[int] = []
    while len(expected) + len(tail) < len(positions):
        expected[:0] = report_positions(k)
        k -= 1
    expected = expected[len(expected) + len(tail) - len(positions) :]
    assert expected + tail == positions
    return len(positions)


# Values over three chunks; blocks over two chunks of the table.
@pytest.mark.parametrize(("count", "blocks"), [(4096, 160), (32, 1100)])
def test_every_value_and_hole_is_the_cards_signal(tmp_path: Path, count: int, blocks: int) -> None:
    path = tmp_path / "run.h5"
    done = record(path, "--count", str(count), "--blocks", str(blocks))
    assert done.returncode == 0, done.stderr
    with h5py.File(path, "r") as f:
        card = f["cards/SIM-0001"]
        assert check_signal(card) >= count * blocks
        # The card's marker reports (one in a thousand) are the holes, one
        # position each.
        holes = card["holes"][:]
        assert len(holes) >= count * blocks // 24 // 1000 and (holes["length"] == 1).all()
        blocks = card["blocks"][:]
        assert (blocks["result"] == 1).all()
        assert blocks["info"][-1].tolist() == [1, 8, 3, 0, 34]
        assert (blocks["tail_words"][:, 1] == 1000).all()
        assert (np.diff(blocks["steady_us"].astype(np.int64)) >= 0).all()
        assert blocks["elapsed_us"][0] == 0
        assert card["values"].dtype == np.int32 and card["values"].maxshape == (None,)
        assert card["values"].chunks == (262144,)
        assert card["states"]["state"][0] == b"reading"


def test_the_attributes_describe_the_recording(tmp_path: Path) -> None:
    path = tmp_path / "two.h5"
    before = time.time()
    done = record(path, "--slot", "1", "--slot", "0", "--count", "96", "--blocks", "3",
                  VORLAN_SIMULATED_CARDS="2")
    assert done.returncode == 0, done.stderr
    with h5py.File(path, "r") as f:
        a = f.attrs
        assert a["layout_version"] == 1
        if VERSION:
            assert a["vorlan_version"] == VERSION
        assert a["count"] == 96 and a["piece"] == 1
        start = datetime.strptime(a["start_utc"], "%Y-%m-%dT%H:%M:%S.%fZ")
        start_us = int(start.replace(tzinfo=timezone.utc).timestamp() * 1e6 + 0.5)
        assert abs(start_us - int(a["start_utc_us"])) <= 1
        assert before - 5 < a["start_utc_us"] / 1e6 < time.time()
        assert list(a["channel_names"]) == [f"ch{i}" for i in range(8)]
        assert list(a["channel_units"]) == [""] * 8
        assert a["channel_scale"].tolist() == [1.0] * 8
        assert a["channel_offset"].tolist() == [0.0] * 8
        # The cards in the order given, each named by its serial number.
        assert list(f["cards"]) == ["SIM-0001", "SIM-0002"]
        for name, slot in (("SIM-0002", 1), ("SIM-0001", 0)):
            c = f["cards"][name].attrs
            assert (c["identity"], c["serial"], c["slot"], c["value_bits"]) == (name, name, slot, 32)
            assert c["path"].startswith("simulated:")
            assert c["manufacturer"] and c["product"]
            assert len(f["cards"][name]["blocks"]) == 3
        assert f["markers"].shape == (0,)


def test_a_taken_name_or_standard_output_is_refused(tmp_path: Path) -> None:
    taken = tmp_path / "taken.h5"
    taken.write_bytes(b"earlier recording")
    done = record(taken, "--blocks", "1")
    assert done.returncode == 5 and "exists" in done.stderr, done.stderr
    assert taken.read_bytes() == b"earlier recording"
    # A link that leads nowhere is a taken name too: nothing is made at its end.
    link = tmp_path / "link.h5"
    link.symlink_to(tmp_path / "elsewhere.h5")
    assert record(link, "--blocks", "1").returncode == 5
    assert not (tmp_path / "elsewhere.h5").exists()
    for output in (["-o", "-"], []):
        done = subprocess.run([TOOL, "--simulated", "record", "--format", "hdf5", "--blocks", "1",
                               *output], env=run_env("virtual"), capture_output=True, text=True,
                              check=False)
        assert done.returncode == 2 and "--output FILE" in done.stderr, done.stderr


def test_a_gone_card_is_a_gap_and_its_states(tmp_path: Path) -> None:
    path = tmp_path / "gone.h5"
    done = record(path, "--count", "960", "--duration", "4.5", clock="real",
                  VORLAN_SIMULATED_FAULTS="0:unplug@1+1.5")
    assert done.returncode == 0, done.stderr
    with h5py.File(path, "r") as f:
        card = f["cards/SIM-0001"]
        gaps = card["gaps"][:]
        assert len(gaps) == 1 and gaps["cause"][0] == b"gone" and gaps["slot"][0] == 0
        length = (int(gaps["to_us"][0]) - int(gaps["from_us"][0])) / 1e6
        assert 1.0 < length < 3.5, length
        states = [(s["before"], s["state"]) for s in card["states"][:]]
        assert (b"opening", b"reading") == states[0]
        # Reads fail, then the card is gone, then back.
        assert states[-1] == (b"gone", b"reading")
        assert b"gone" in [state for _, state in states[:-1]]
        # The block after the gap came back after it.
        blocks = card["blocks"][:]
        assert blocks["elapsed_us"][-1] > gaps["to_us"][0]


def test_readers_see_the_run_and_a_kill_loses_only_the_last_second(tmp_path: Path) -> None:
    path = tmp_path / "killed.h5"
    tool = subprocess.Popen(
        [TOOL, "--simulated", "--quiet", "record", "--format", "hdf5", "-o", str(path),
         "--count", "960", "--duration", "60"],
        env=run_env("real"), start_new_session=True,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 20
        # A reader of its own, in single-writer/multiple-reader mode, sees
        # the values come while the run goes: from the moment that mode has
        # started (a slow machine may show the file a little before).
        reader = None
        while reader is None and time.monotonic() < deadline:
            try:
                reader = h5py.File(path, "r", libver="latest", swmr=True)
            except (FileNotFoundError, OSError):
                time.sleep(0.05)
        assert reader is not None
        with reader as f:
            values = f["cards/SIM-0001/values"]
            blocks = f["cards/SIM-0001/blocks"]
            seen = []
            while time.monotonic() < deadline and len(seen) < 3:
                values.refresh()
                blocks.refresh()
                if not seen or values.shape[0] > seen[-1]:
                    seen.append(values.shape[0])
                time.sleep(0.2)
            assert len(seen) >= 3 and seen[-1] > 0, seen
            check_signal(f["cards/SIM-0001"])
            time.sleep(1.0)
            blocks.refresh()
            seen_blocks = blocks.shape[0]
        time.sleep(1.2)
        killed_at = time.monotonic()
        os.kill(tool.pid, signal.SIGKILL)
        tool.wait(timeout=10)
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()
        try:
            os.killpg(tool.pid, signal.SIGKILL)  # its readers
        except ProcessLookupError:
            pass
    # The file opens in that mode with every block flushed up to about a
    # second before the kill, each value in its place.
    with h5py.File(path, "r", libver="latest", swmr=True) as f:
        card = f["cards/SIM-0001"]
        assert len(card["blocks"]) >= seen_blocks
        last = int(card["blocks"]["steady_us"][-1]) / 1e6
        assert killed_at - last < 1.6, killed_at - last
        positions = check_signal(card)
    if shutil.which("h5clear"):
        subprocess.run(["h5clear", "-s", "--increment", str(path)], check=True,
                       capture_output=True)
        with h5py.File(path, "r") as f:
            assert check_signal(f["cards/SIM-0001"]) == positions


def page_post(panel: Any, path: str, body: str) -> Any:
    request = urllib.request.Request(
        f"http://{panel.host}{path}", data=body.encode(), method="POST",
        headers={"Cookie": panel.cookie, "Origin": f"http://{panel.host}",
                 "Content-Type": "application/x-www-form-urlencoded"})
    try:
        with urllib.request.urlopen(request, timeout=20) as response:
            return response.status, json.loads(response.read().decode())
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read().decode())


@pytest.mark.skipif(os.environ.get("VORLAN_PANEL_TESTS") != "1", reason="a tool without the panel")
def test_the_page_records_hdf5_into_its_folder_only(tmp_path: Path) -> None:
    sys.path.insert(0, str(Path(__file__).parents[1] / "panel" / "tests"))
    from panel_run import Panel  # noqa: E402  pylint: disable=import-outside-toplevel

    folder = tmp_path / "records"
    folder.mkdir()
    outside = tmp_path / "outside.h5"
    (folder / "planted.h5").symlink_to(outside)
    panel = Panel(TOOL, "--record-dir", str(folder))
    try:
        # A name a link has taken is refused, and nothing is made where it leads.
        status, answer = page_post(panel, "/api/record/start", "name=planted.h5&format=hdf5")
        assert status == 400 and "taken" in answer["error"], answer
        assert not outside.exists()
        status, answer = page_post(panel, "/api/record/start", "name=page.h5&format=hdf5")
        assert status == 200, answer
        time.sleep(2.5)
        status, answer = page_post(panel, "/api/record/stop", "")
        assert status == 200, answer
        time.sleep(0.5)
    finally:
        panel.stop()
    page = folder / "page.h5"
    assert page.is_file() and not page.is_symlink()
    with h5py.File(page, "r") as f:
        assert f.attrs["count"] > 0 and f.attrs["layout_version"] == 1
        card = f["cards/SIM-0001"]
        assert card.attrs["manufacturer"] and card.attrs["product"]
        assert card["blocks"]["number"][0] == 1 and card["blocks"]["elapsed_us"][0] == 0
        # The page's run began before the recording: its values still
        # follow the card's stream, from wherever the recording took it.
        assert check_signal(card) > 3000 * 8
