"""Checks the file hdf5_probe.exe wrote: every value of both datasets, their
types, chunks and filters, and the attribute.

usage: hdf5_probe_check.py FILE COUNT
"""
import sys

import h5py
import numpy as np


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    i = np.arange(count, dtype=np.uint64)
    # The probe's narrow_value and wide_value.
    narrow = ((i * 37) % 4096).astype(np.int64) - 2048 + (i // 4096).astype(np.int64)
    wide = ((i * 100003) % (1 << 32)).astype(np.uint32).view(np.int32)
    failures = []
    with h5py.File(path, "r") as file:
        for name, wanted, dtype, chunk in (("narrow", narrow.astype(np.int16), "<i2", 1 << 19),
                                           ("wide", wide, "<i4", 1 << 18)):
            dataset = file[name]
            layout = (dataset.dtype.str, dataset.chunks, dataset.maxshape, dataset.shuffle,
                      dataset.compression, dataset.compression_opts)
            if layout != (dtype, (chunk,), (None,), True, "gzip", 6):
                failures.append(f"{name}: type, chunks, limit and filters are {layout}")
            values = dataset[()]
            if values.shape != (count,):
                failures.append(f"{name}: {values.shape[0]} values, not {count}")
            elif not np.array_equal(values, wanted):
                first = int(np.flatnonzero(values != wanted)[0])
                failures.append(f"{name}: value {first} is {values[first]}, not {wanted[first]}")
        if file.attrs.get("layout_version") != 1:
            failures.append(f"layout_version is {file.attrs.get('layout_version')!r}, not 1")
    for failure in failures:
        print("FAIL", failure)
    if failures:
        sys.exit(1)
    print(f"ok   h5py read {count} values of each dataset exactly from {path}")


if __name__ == "__main__":
    main()
