#!/usr/bin/env python3
"""Builds the vorlan wheel from the source tree and a build tree, offline.

    python3 python/build_wheel.py --build build --out dist

The wheel holds the package, ``py.typed``, and the two card libraries of the
build tree beside the package (``libvorlan.so.0`` and
``libvorlan-simulated.so.0``), so that ``pip install vorlan-*.whl`` gives a
package that works without any system install. It is written with the
standard library alone (zipfile, as the wheel format lays down), so it needs
neither a package index nor setuptools. The version is the project's
(CMakeLists.txt); the platform tag is that of the libraries' machine.
"""

from __future__ import annotations

import argparse
import base64
import hashlib
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path
from typing import List, Tuple

SOURCE_ROOT = Path(__file__).resolve().parent.parent
PACKAGE = SOURCE_ROOT / "python" / "vorlan"
LIBRARIES = ("libvorlan.so.0", "libvorlan-simulated.so.0")

# ELF e_machine values and the wheel platform tag of each.
_MACHINES = {(2, 62): "linux_x86_64", (1, 3): "linux_i686", (2, 183): "linux_aarch64"}
# Every entry gets the same time stamp, so the same tree gives the same wheel.
_STAMP = (1980, 1, 1, 0, 0, 0)


def project_version() -> str:
    text = (SOURCE_ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(vorlan VERSION (\d+\.\d+\.\d+)", text)
    if not match:
        raise SystemExit("build_wheel: no project VERSION in CMakeLists.txt")
    version = match.group(1)
    mirrored = re.search(r'VERSION_STRING = "(.*)"', (PACKAGE / "header.py").read_text())
    if not mirrored or mirrored.group(1) != version:
        raise SystemExit(f"build_wheel: vorlan/header.py does not say version {version}")
    return version


def platform_tag(library: bytes) -> str:
    if library[:4] != b"\x7fELF":
        raise SystemExit("build_wheel: the library is not an ELF file")
    machine = (library[4], int.from_bytes(library[18:20], "little"))
    if machine not in _MACHINES:
        raise SystemExit(f"build_wheel: no wheel tag for ELF class/machine {machine}")
    return _MACHINES[machine]


def stripped(path: Path, scratch: Path) -> bytes:
    # The build's libraries carry debug information; a wheel does not need it.
    strip = shutil.which("strip")
    if strip is None:
        return path.read_bytes()
    copy = scratch / path.name
    subprocess.run([strip, "--strip-debug", "-o", str(copy), str(path)], check=True)
    return copy.read_bytes()


def metadata(version: str) -> str:
    readme = (SOURCE_ROOT / "python" / "README.md").read_text()
    return (
        "Metadata-Version: 2.1\n"
        "Name: vorlan\n"
        f"Version: {version}\n"
        "Summary: Python binding (ctypes) of the vorlan library for USB HID "
        "data-acquisition cards\n"
        "License: BSD-3-Clause\n"
        "Requires-Python: >=3.9\n"
        "Classifier: Programming Language :: Python :: 3\n"
        "Classifier: Operating System :: POSIX :: Linux\n"
        "Classifier: Topic :: System :: Hardware :: Hardware Drivers\n"
        "Description-Content-Type: text/markdown\n"
        "\n" + readme
    )


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def build(build_dir: Path, out_dir: Path) -> Path:
    version = project_version()
    files: List[Tuple[str, bytes, int]] = []
    for source in sorted(PACKAGE.iterdir()):
        if source.suffix == ".py" or source.name == "py.typed":
            files.append((f"vorlan/{source.name}", source.read_bytes(), 0o644))
    with tempfile.TemporaryDirectory() as scratch:
        libraries = []
        for name in LIBRARIES:
            path = build_dir / name
            if not path.exists():
                raise SystemExit(f"build_wheel: {path} is missing; build the project first")
            libraries.append((f"vorlan/{name}", stripped(path.resolve(), Path(scratch)), 0o755))
    tag = platform_tag(libraries[0][1])
    files += libraries

    dist_info = f"vorlan-{version}.dist-info"
    wheel = (
        "Wheel-Version: 1.0\n"
        "Generator: vorlan build_wheel.py\n"
        "Root-Is-Purelib: false\n"
        f"Tag: py3-none-{tag}\n"
    )
    files += [
        (f"{dist_info}/METADATA", metadata(version).encode(), 0o644),
        (f"{dist_info}/WHEEL", wheel.encode(), 0o644),
        (f"{dist_info}/top_level.txt", b"vorlan\n", 0o644),
        (f"{dist_info}/LICENSE", (SOURCE_ROOT / "LICENSE").read_bytes(), 0o644),
    ]
    record_name = f"{dist_info}/RECORD"
    lines = [record_line(name, data) for name, data, _ in files] + [f"{record_name},,", ""]
    record = "\n".join(lines)
    files.append((record_name, record.encode(), 0o644))

    out_dir.mkdir(parents=True, exist_ok=True)
    target = out_dir / f"vorlan-{version}-py3-none-{tag}.whl"
    with zipfile.ZipFile(target, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for name, data, mode in files:
            entry = zipfile.ZipInfo(name, date_time=_STAMP)
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data)
    return target


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=SOURCE_ROOT / "build",
                        help="the build tree holding the libraries (default: build/)")
    parser.add_argument("--out", type=Path, default=SOURCE_ROOT / "dist",
                        help="where the wheel is written (default: dist/)")
    arguments = parser.parse_args()
    print(build(arguments.build, arguments.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
