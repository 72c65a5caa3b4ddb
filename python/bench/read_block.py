#!/usr/bin/env python3
"""Times Card.read_block(81920) against the bare ctypes call of GetZunData.

    VORLAN_LIBRARY=build/libvorlan-simulated.so.0 PYTHONPATH=python \\
        python3 python/bench/read_block.py [--runs 200]

Both read full blocks from the simulated card on its virtual clock, so what
is timed is the library's decoding plus what each side does around the
call: the bare call reuses one preallocated ctypes array; read_block makes
a fresh array filled with the unwritten mark, finds the unwritten positions
and builds the Block. The runs alternate and the medians are compared.
"""

from __future__ import annotations

import argparse
import ctypes
import os
import statistics
import time

# The virtual clock, set before the library is loaded (it reads it then).
os.environ["VORLAN_SIMULATED_CLOCK"] = "virtual"

import vorlan  # noqa: E402
from vorlan.header import (  # noqa: E402
    DATA_VALUES_MAX,
    FILL_LIMIT_MAX,
    INFO_SIZE,
    TAIL_BYTES_SIZE,
    TAIL_WORDS_SIZE,
)

# The simulated card answers at once only on its virtual clock; the library
# reads this when it is loaded.
os.environ.setdefault("VORLAN_SIMULATED_CLOCK", "virtual")


def main() -> None:
    parser = argparse.ArgumentParser(description="read_block(81920) against the bare call")
    parser.add_argument("--runs", type=int, default=200)
    runs = parser.parse_args().runs

    library = vorlan.load(simulated=True)
    card = vorlan.Card(0)
    values = (ctypes.c_int32 * DATA_VALUES_MAX)()
    info = (ctypes.c_int32 * INFO_SIZE)()
    words = (ctypes.c_int32 * TAIL_WORDS_SIZE)()
    tail = (ctypes.c_int32 * TAIL_BYTES_SIZE)()
    card.read_block(FILL_LIMIT_MAX)  # the first call opens the card

    bare, wrapped = [], []
    for _ in range(runs):
        start = time.perf_counter()
        library.GetZunData(0, values, FILL_LIMIT_MAX, info, words, tail)
        bare.append(time.perf_counter() - start)
        start = time.perf_counter()
        card.read_block(FILL_LIMIT_MAX)
        wrapped.append(time.perf_counter() - start)

    bare_ms = statistics.median(bare) * 1e3
    wrapped_ms = statistics.median(wrapped) * 1e3
    print(f"library: {library.name}")
    print(f"bare GetZunData(81920):  {bare_ms:.3f} ms (median of {runs})")
    print(f"Card.read_block(81920):  {wrapped_ms:.3f} ms (median of {runs})")
    print(f"ratio: {wrapped_ms / bare_ms:.3f}")


if __name__ == "__main__":
    main()
