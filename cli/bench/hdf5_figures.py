#!/usr/bin/python3
"""Figures of --format hdf5 against csv-long, measured (not a test).

  hdf5_figures.py TOOL side-by-side SECONDS [DIR]
      16 simulated cards at their 1000 reports/s, recorded by two tools at
      once for SECONDS: one to HDF5, one to csv-long. Prints each tool's
      own CPU time (its readers, the same for both, left out), the bytes
      and the bytes per value; the files stay in DIR (default: a new
      temporary folder).
  hdf5_figures.py TOOL kills N [SECONDS]
      N runs of 16 cards to HDF5, each killed (SIGKILL) at a random time
      within SECONDS (default 20): every file must open in single-writer/
      multiple-reader mode and hold its blocks up to about a second before
      the kill; prints how far back each file's last block is.
  hdf5_figures.py TOOL read FILE
      h5py reading one card's values (and its holes and blocks) of FILE:
      the time, and the time an hour of that card would take.

Needs Debian's python3-h5py. The simulated cards keep real time.
"""

from __future__ import annotations

import os
import random
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import List, Tuple

TICKS = os.sysconf("SC_CLK_TCK")


def env(cards: int = 16) -> dict:
    e = dict(os.environ, VORLAN_SIMULATED_CLOCK="real", VORLAN_SIMULATED_CARDS=str(cards))
    e.pop("VORLAN_SIMULATED_FAULTS", None)
    return e


def slots(cards: int = 16) -> List[str]:
    out: List[str] = []
    for slot in range(cards):
        out += ["--slot", str(slot)]
    return out


def own_cpu(pid: int) -> float:
    """The process's own user and system seconds (its children's apart)."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def start(tool: str, fmt: str, path: Path, seconds: float) -> subprocess.Popen:
    return subprocess.Popen(
        [tool, "-q", "--simulated", "record", *slots(), "--format", fmt, "-o", str(path),
         "--duration", str(seconds)],
        env=env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)


def side_by_side(tool: str, seconds: float, folder: Path) -> None:
    runs = {
        "hdf5": (folder / "run.h5", None),
        "csv-long": (folder / "run.csv", None),
    }
    procs = {fmt: start(tool, fmt, path, seconds) for fmt, (path, _) in runs.items()}
    cpu = {fmt: 0.0 for fmt in procs}
    while any(p.poll() is None for p in procs.values()):
        for fmt, p in procs.items():
            if p.poll() is None:
                try:
                    cpu[fmt] = own_cpu(p.pid)
                except (FileNotFoundError, ProcessLookupError, IndexError):
                    pass
        time.sleep(0.1)
    for fmt, p in procs.items():
        if p.returncode != 0:
            print(f"{fmt}: exit code {p.returncode}: {p.stderr.read().decode()[:300]}")
    values = count_values(runs["hdf5"][0])
    print(f"16 cards, {seconds:g} s, {values} values in the HDF5 file")
    sizes = {}
    for fmt, (path, _) in runs.items():
        sizes[fmt] = path.stat().st_size
        print(f"{fmt:9} CPU {cpu[fmt]:7.2f} s ({100 * cpu[fmt] / seconds:5.1f} % of a core)  "
              f"{sizes[fmt] / 1e6:9.1f} MB  {sizes[fmt] / max(values, 1):6.2f} bytes/value  "
              f"{path}")
    print(f"hdf5/csv-long: CPU {cpu['hdf5'] / max(cpu['csv-long'], 1e-9):.2f}, "
          f"bytes 1/{sizes['csv-long'] / max(sizes['hdf5'], 1):.1f}")


def count_values(path: Path) -> int:
    import h5py  # pylint: disable=import-outside-toplevel

    with h5py.File(path, "r", libver="latest", swmr=True) as f:
        return sum(f["cards"][name]["values"].shape[0] for name in f["cards"])


def kills(tool: str, n: int, within: float) -> None:
    import h5py  # pylint: disable=import-outside-toplevel

    folder = Path(tempfile.mkdtemp(prefix="vorlan-kills-"))
    worst = 0.0
    for i in range(n):
        path = folder / f"killed-{i}.h5"
        p = start(tool, "hdf5", path, 3600)
        at = random.uniform(1.5, within)
        time.sleep(at)
        killed = time.monotonic()
        os.kill(p.pid, signal.SIGKILL)
        p.wait()
        try:
            os.killpg(p.pid, signal.SIGKILL)  # its readers
        except ProcessLookupError:
            pass
        with h5py.File(path, "r", libver="latest", swmr=True) as f:
            behind = []
            for name in f["cards"]:
                blocks = f["cards"][name]["blocks"]
                values = f["cards"][name]["values"]
                last = blocks[-1]
                # The last block's values are all there.
                held = int(last["first_value"]) <= values.shape[0]
                behind.append(killed - int(last["steady_us"]) / 1e6)
                assert held, f"{path}: {name}'s last block points past its values"
        worst = max(worst, max(behind))
        print(f"kill {i + 1} at {at:5.2f} s: opens; the cards' last blocks "
              f"{min(behind):.2f} to {max(behind):.2f} s before the kill")
    print(f"{n} kills: every file opened; at most {worst:.2f} s lost")


def read(path: Path) -> None:
    import h5py  # pylint: disable=import-outside-toplevel

    with h5py.File(path, "r", libver="latest", swmr=True) as f:
        name = sorted(f["cards"])[0]
        card = f["cards"][name]
        began = time.perf_counter()
        values = card["values"][:]
        card["holes"][:]
        blocks = card["blocks"][:]
        took = time.perf_counter() - began
        span = (int(blocks["steady_us"][-1]) - int(blocks["steady_us"][0])) / 1e6
    print(f"{name}: {len(values)} values over {span:.1f} s read in {took:.3f} s; "
          f"an hour: {took * 3600 / span:.2f} s")


def main() -> None:
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    tool, what = sys.argv[1], sys.argv[2]
    if what == "side-by-side":
        seconds = float(sys.argv[3])
        folder = Path(sys.argv[4]) if len(sys.argv) > 4 else Path(tempfile.mkdtemp(prefix="vorlan-figures-"))
        folder.mkdir(parents=True, exist_ok=True)
        side_by_side(tool, seconds, folder)
    elif what == "kills":
        kills(tool, int(sys.argv[3]), float(sys.argv[4]) if len(sys.argv) > 4 else 20.0)
    elif what == "read":
        read(Path(sys.argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
