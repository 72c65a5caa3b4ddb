#!/usr/bin/env python3
"""The sizes of the Windows packages, as docs/windows.md gives them.

    windows_sizes.py table BUILD VERSION        prints the table, measured
    windows_sizes.py check DOC BUILD VERSION    the doc's table against it

BUILD is scripts/build-windows.sh's folder. The table has a row for each
stripped binary and each zip, a column for each bitness; a size is in KB
(1024 bytes) below 1 MB, else in MB with two decimals. The check passes
when every figure of the doc is within 10 % of the build's, and else prints
the measured table to put in the doc.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path
from typing import Dict, List, Tuple

ARCHES = ("x86", "x64")
TOLERANCE = 0.10
HEAD = ["| | x86 | x64 |", "|---|---|---|"]


def _rows(build: Path, version: str) -> List[Tuple[str, Dict[str, int]]]:
    def package(arch: str) -> Path:
        return build / arch / "package" / f"vorlan-{version}-windows-{arch}"

    def sizes(path_of) -> Dict[str, int]:
        return {arch: path_of(arch).stat().st_size for arch in ARCHES}

    rows = [
        (f"`{binary}` stripped", sizes(lambda arch, name=binary: package(arch) / name))
        for binary in ("vorlan.dll", "vorlan.exe", "vorlan-simulated.dll")
    ]
    rows.append(("package zip", sizes(lambda arch: build / f"vorlan-{version}-windows-{arch}.zip")))
    rows.append(
        ("debug zip", sizes(lambda arch: build / f"vorlan-{version}-windows-{arch}-debug.zip"))
    )
    return rows


def shown(size: int) -> str:
    if size < 1024 * 1024:
        return f"{round(size / 1024)} KB"
    return f"{size / (1024 * 1024):.2f} MB"


def parsed(text: str) -> float:
    number, unit = text.split()
    return float(number) * {"KB": 1024, "MB": 1024 * 1024}[unit]


def table(build: Path, version: str) -> str:
    lines = HEAD + [
        f"| {name} | {' | '.join(shown(row[arch]) for arch in ARCHES)} |"
        for name, row in _rows(build, version)
    ]
    return "\n".join(lines) + "\n"


def check(doc: Path, build: Path, version: str) -> int:
    text = doc.read_text()
    wrong = []
    for name, row in _rows(build, version):
        match = re.search(rf"^\| {re.escape(name)} \| ([^|]+) \| ([^|]+) \|$", text, re.M)
        if not match:
            wrong.append(f"{name}: no row")
            continue
        for arch, given in zip(ARCHES, match.groups()):
            if abs(parsed(given.strip()) - row[arch]) > TOLERANCE * row[arch]:
                wrong.append(f"{name} ({arch}): {given.strip()} written, {shown(row[arch])} built")
    if wrong:
        print(f"{doc}: the sizes differ from the build's by more than 10 %:")
        print("\n".join(f"  {line}" for line in wrong))
        print("the measured table:")
        print(table(build, version), end="")
        return 1
    print(f"{doc.name}'s sizes are the build's (within 10 %)")
    return 0


def main(arguments: List[str]) -> int:
    if len(arguments) == 3 and arguments[0] == "table":
        print(table(Path(arguments[1]), arguments[2]), end="")
        return 0
    if len(arguments) == 4 and arguments[0] == "check":
        return check(Path(arguments[1]), Path(arguments[2]), arguments[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
