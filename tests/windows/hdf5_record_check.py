"""Checks an HDF5 recording vorlan.exe wrote against the csv-long rows of
the same run (the simulated cards on their virtual clock give the same
values to every run): per card every value and every position without
one, the blocks, the types and chunking of the values, and the
attributes of the layout.

usage: hdf5_record_check.py RECORDING.h5 ROWS.csv COUNT
"""
import csv
import sys

import h5py
import numpy as np


def rows_by_card(path):
    """card -> (positions, values, has_value, blocks), in the rows' order."""
    cards = {}
    with open(path, newline="") as file:
        for row in csv.DictReader(file):
            if row["position"] == "":
                continue
            card = cards.setdefault(row["card"], ([], [], [], set()))
            card[0].append(int(row["position"]))
            card[1].append(int(row["value"]) if row["has_value"] == "1" else 0)
            card[2].append(row["has_value"] == "1")
            card[3].add(int(row["block"]))
    return cards


def holes_of(has_value):
    """The runs of positions without a value, as (first, length). A row's
    position counts within its block; the recording counts them over all
    the card's blocks, one row each."""
    runs = []
    for position, held in enumerate(has_value):
        if held:
            continue
        if runs and runs[-1][0] + runs[-1][1] == position:
            runs[-1][1] += 1
        else:
            runs.append([position, 1])
    return [tuple(run) for run in runs]


def main():
    recording, rows, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    failures = []
    expected = rows_by_card(rows)
    # Opened as a reader opens a file that is still written.
    with h5py.File(recording, "r", libver="latest", swmr=True) as file:
        attributes = file.attrs
        if attributes.get("layout_version") != 1 or attributes.get("count") != count:
            failures.append(f"layout_version {attributes.get('layout_version')!r}, "
                            f"count {attributes.get('count')!r}: not 1 and {count}")
        if not str(attributes.get("start_utc", "")).endswith("Z"):
            failures.append(f"start_utc is {attributes.get('start_utc')!r}")
        cards = {file["cards"][name].attrs["identity"]: file["cards"][name] for name in file["cards"]}
        if sorted(cards) != sorted(expected):
            failures.append(f"cards {sorted(cards)}, the rows' {sorted(expected)}")
        for identity, group in sorted(cards.items()):
            if identity not in expected:
                continue
            positions, values, has_value, blocks = expected[identity]
            dataset = group["values"]
            bits = int(group.attrs["value_bits"])
            # Whether chunks are compressed is the format's choice (the
            # layout doc says which); the Linux tests check it.
            layout = (dataset.dtype.str, dataset.maxshape)
            if layout != (f"<i{bits // 8}", (None,)) or not dataset.chunks:
                failures.append(f"{identity}: values are {layout}, chunks {dataset.chunks}")
            held = np.array([value for value, kept in zip(values, has_value) if kept], dtype=np.int64)
            got = dataset[()].astype(np.int64)
            if got.shape != held.shape or not np.array_equal(got, held):
                failures.append(f"{identity}: {got.shape[0]} values differ from the rows' {held.shape[0]}")
            holes = [(int(row["position"]), int(row["length"])) for row in group["holes"][()]]
            if holes != holes_of(has_value):
                failures.append(f"{identity}: holes {holes[:5]}..., the rows' {holes_of(has_value)[:5]}...")
            table = group["blocks"][()]
            numbers = [int(number) for number in table["number"]]
            firsts = np.concatenate(([0], np.cumsum(table["positions"].astype(np.uint64))[:-1]))
            if not np.array_equal(table["first_position"], firsts):
                failures.append(f"{identity}: the blocks' first positions {table['first_position']} "
                                f"do not follow their lengths")
            if numbers != sorted(blocks) or int(table["positions"].sum()) != len(positions):
                failures.append(f"{identity}: blocks {numbers} with {int(table['positions'].sum())} "
                                f"positions, the rows' {sorted(blocks)} with {len(positions)}")
            print(f"ok   {identity}: {held.shape[0]} values, {len(holes)} holes, {len(numbers)} blocks")
    for failure in failures:
        print("FAIL", failure)
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
