#!/usr/bin/env python3
"""Builds the vorlan wheel from the source tree and a build tree, offline.

    python3 python/build_wheel.py --build build --out dist
    python3 python/build_wheel.py --from-zip build-windows/vorlan-0.2.0-windows-x64.zip --out dist

The wheel holds the package, ``py.typed``, and the two card libraries of the
build tree beside the package: ``libvorlan.so.0`` and
``libvorlan-simulated.so.0`` from a Linux build, ``vorlan.dll`` and
``vorlan-simulated.dll`` from a Windows zip package (the very files the zip
ships, with its license and notice files beside them). So ``pip install
vorlan-*.whl`` gives a package that works without any system install. It is
written with the standard library alone (zipfile, as the wheel format lays
down), so it needs neither a package index nor setuptools. The version is
the project's (CMakeLists.txt); the platform tag is that of the libraries'
machine, read from their headers (ELF, or PE for a DLL), and both libraries
must be built for the same one.
"""

from __future__ import annotations

import argparse
import base64
import hashlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path
from typing import List, Optional, Tuple

SOURCE_ROOT = Path(__file__).resolve().parent.parent
PACKAGE = SOURCE_ROOT / "python" / "vorlan"
# The two libraries of each kind of build, the real one first.
LIBRARIES = {
    "linux": ("libvorlan.so.0", "libvorlan-simulated.so.0"),
    "windows": ("vorlan.dll", "vorlan-simulated.dll"),
}
_CLASSIFIERS = {"linux": "POSIX :: Linux", "windows": "Microsoft :: Windows"}

# ELF (class, e_machine) and PE machine types, and the wheel platform tag
# of each.
_ELF_MACHINES = {(2, 62): "linux_x86_64", (1, 3): "linux_i686", (2, 183): "linux_aarch64"}
_ELF_STRIP = {"linux_aarch64": "aarch64-linux-gnu-strip"}
IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_FILE_MACHINE_I386 = 0x14C
PE_MACHINES = {IMAGE_FILE_MACHINE_AMD64: "win_amd64", IMAGE_FILE_MACHINE_I386: "win32"}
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


def _pe_header(image: bytes) -> int:
    # The offset of the PE signature, which the COFF header follows.
    if image[:2] != b"MZ" or len(image) < 0x40:
        raise ValueError("not a PE file: no MZ header")
    header = int.from_bytes(image[0x3C:0x40], "little")
    if image[header : header + 4] != b"PE\0\0":
        raise ValueError("not a PE file: no PE signature where the MZ header points")
    return header


# Where the optional header's CheckSum field lies after the PE signature: the
# same for 32-bit and 64-bit images.
_PE_CHECKSUM = 4 + 20 + 64


def pe_checksum(image: bytes) -> int:
    """Returns the PE image checksum of ``image``: its 16-bit words summed with
    the carries folded back, the CheckSum field taken as 0, plus the length."""
    at = _pe_header(image) + _PE_CHECKSUM
    data = bytes(image[:at]) + bytes(4) + bytes(image[at + 4 :])
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"<{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def pe_machine(image: bytes) -> int:
    """Returns the machine type in a PE file's COFF header (a DLL's, an exe's)."""
    header = _pe_header(image)
    return int.from_bytes(image[header + 4 : header + 6], "little")


def platform_tag(library: bytes) -> str:
    """Returns the wheel platform tag of a library's machine (ELF or PE)."""
    if library[:4] == b"\x7fELF":
        machine = (library[4], int.from_bytes(library[18:20], "little"))
        if machine not in _ELF_MACHINES:
            raise SystemExit(f"build_wheel: no wheel tag for ELF class/machine {machine}")
        return _ELF_MACHINES[machine]
    try:
        pe = pe_machine(library)
    except ValueError as error:
        raise SystemExit(f"build_wheel: the library is neither ELF nor PE ({error})") from None
    if pe not in PE_MACHINES:
        raise SystemExit(f"build_wheel: no wheel tag for PE machine type {pe:#x}")
    return PE_MACHINES[pe]


def libraries_in(build_dir: Path) -> Tuple[str, Tuple[Path, Path]]:
    """Returns the kind of build (linux, windows) and its two libraries' paths."""
    for kind, names in LIBRARIES.items():
        paths = (build_dir / names[0], build_dir / names[1])
        if any(path.exists() for path in paths):
            missing = [str(path) for path in paths if not path.exists()]
            if missing:
                raise SystemExit(f"build_wheel: {', '.join(missing)} missing; build it first")
            return kind, paths
    wanted = " or ".join(" and ".join(names) for names in LIBRARIES.values())
    raise SystemExit(f"build_wheel: {build_dir} holds neither {wanted}; build the project first")


def stripped(path: Path, scratch: Path) -> bytes:
    # The build's libraries carry debug information, and a DLL its COFF
    # symbol table (the internal names) too; a wheel needs neither. The
    # exported functions are in the dynamic symbol or export table, which
    # stripping keeps.
    original = path.read_bytes()
    elf = original[:4] == b"\x7fELF"
    # The host's strip reads only its own machine's ELF files; a library
    # cross-built for another one takes that machine's strip.
    strip = shutil.which(_ELF_STRIP.get(platform_tag(original), "strip") if elf else "strip")
    if strip is None:
        return original
    copy = scratch / path.name
    subprocess.run([strip, "--strip-debug" if elf else "--strip-all", "-o", str(copy), str(path)],
                   check=True)
    result = copy.read_bytes()
    if elf:
        return result
    # Stripping a DLL stamps its COFF header with the time of the strip; the
    # link's own time stays, so the same DLL gives the same wheel, and the
    # header's checksum is made again for it.
    stamp = _pe_header(original) + 8
    at = _pe_header(result) + 8
    image = bytearray(result[:at] + original[stamp : stamp + 4] + result[at + 4 :])
    checksum_at = _pe_header(image) + _PE_CHECKSUM
    image[checksum_at : checksum_at + 4] = pe_checksum(image).to_bytes(4, "little")
    return bytes(image)


def metadata(version: str, kind: str) -> str:
    readme = (SOURCE_ROOT / "python" / "README.md").read_text()
    return (
        "Metadata-Version: 2.1\n"
        "Name: vorlan\n"
        f"Version: {version}\n"
        "Summary: Python binding (ctypes) of the vorlan library for USB HID "
        "data-acquisition cards\n"
        "License: BSD-3-Clause\n"
        "Requires-Python: >=3.9\n"
        # Reading recordings back: numpy, h5py for HDF5, pandas for a DataFrame.
        "Provides-Extra: recordings\n"
        'Requires-Dist: numpy; extra == "recordings"\n'
        "Provides-Extra: hdf5\n"
        'Requires-Dist: numpy; extra == "hdf5"\n'
        'Requires-Dist: h5py; extra == "hdf5"\n'
        "Provides-Extra: pandas\n"
        'Requires-Dist: numpy; extra == "pandas"\n'
        'Requires-Dist: pandas; extra == "pandas"\n'
        "Classifier: Programming Language :: Python :: 3\n"
        f"Classifier: Operating System :: {_CLASSIFIERS[kind]}\n"
        "Classifier: Topic :: System :: Hardware :: Hardware Drivers\n"
        "Description-Content-Type: text/markdown\n"
        "\n" + readme
    )


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def notices_in(package: Path) -> List[Tuple[str, bytes]]:
    """Returns the license and notice files a zip package carries, by their
    path below the package's folder (hidapi's are in a folder of their own).

    A Windows DLL holds hidapi and the compiler's runtime, whose notices the
    Windows zip carries beside it; a wheel with the same DLL inside carries
    the same files.
    """
    with zipfile.ZipFile(package) as archive:
        return [
            ("/".join(Path(entry).parts[1:]), archive.read(entry))
            for entry in sorted(archive.namelist())
            if re.search(r"licen[cs]e|notice|copying", Path(entry).name, re.I)
            and not entry.endswith("/")
        ]


def libraries_of_zip(package: Path) -> List[Tuple[str, bytes]]:
    """Returns the two DLLs of a Windows zip package, as the zip holds them:
    the wheel ships the same files, stripped, version resource, debug link
    and PDB reference and all, so one debug zip serves both."""
    with zipfile.ZipFile(package) as archive:
        found = {Path(entry).name: entry for entry in archive.namelist()
                 if len(Path(entry).parts) == 2}
        missing = [name for name in LIBRARIES["windows"] if name not in found]
        if missing:
            raise SystemExit(f"build_wheel: {package} holds no {', '.join(missing)}")
        return [(name, archive.read(found[name])) for name in LIBRARIES["windows"]]


def build(build_dir: Optional[Path], out_dir: Path, notices_from: Optional[Path] = None,
          from_zip: bool = False) -> Path:
    """Builds the wheel of a build tree's libraries, or with ``from_zip`` of
    the DLLs of the Windows zip ``notices_from``."""
    version = project_version()
    files: List[Tuple[str, bytes, int]] = []
    for source in sorted(PACKAGE.iterdir()):
        if source.suffix == ".py" or source.name == "py.typed":
            files.append((f"vorlan/{source.name}", source.read_bytes(), 0o644))
    if from_zip:
        assert notices_from is not None
        kind = "windows"
        libraries = [(f"vorlan/{name}", data, 0o755) for name, data in libraries_of_zip(notices_from)]
    else:
        assert build_dir is not None
        kind, paths = libraries_in(build_dir)
        with tempfile.TemporaryDirectory() as scratch:
            libraries = [
                (f"vorlan/{path.name}", stripped(path.resolve(), Path(scratch)), 0o755)
                for path in paths
            ]
    tags = {name: platform_tag(data) for name, data, _ in libraries}
    tag = tags[libraries[0][0]]
    if len(set(tags.values())) != 1:
        raise SystemExit(f"build_wheel: the libraries are built for different machines: {tags}")
    files += libraries

    dist_info = f"vorlan-{version}.dist-info"
    wheel = (
        "Wheel-Version: 1.0\n"
        "Generator: vorlan build_wheel.py\n"
        "Root-Is-Purelib: false\n"
        f"Tag: py3-none-{tag}\n"
    )
    files += [
        (f"{dist_info}/METADATA", metadata(version, kind).encode(), 0o644),
        (f"{dist_info}/WHEEL", wheel.encode(), 0o644),
        (f"{dist_info}/top_level.txt", b"vorlan\n", 0o644),
        (f"{dist_info}/LICENSE", (SOURCE_ROOT / "LICENSE").read_bytes(), 0o644),
    ]
    if notices_from is not None:
        # The project's own license is there already, whatever its line ends.
        own = (SOURCE_ROOT / "LICENSE").read_bytes().replace(b"\r\n", b"\n")
        files += [
            (f"{dist_info}/licenses/{name}", data, 0o644)
            for name, data in notices_in(notices_from)
            if data.replace(b"\r\n", b"\n") != own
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
                        help="the folder holding the two libraries (default: build/)")
    parser.add_argument("--out", type=Path, default=SOURCE_ROOT / "dist",
                        help="where the wheel is written (default: dist/)")
    parser.add_argument("--notices-from", type=Path, metavar="ZIP",
                        help="also carry the license and notice files of this zip package "
                        "(the Windows zip of the same DLLs)")
    parser.add_argument("--from-zip", type=Path, metavar="ZIP",
                        help="a Windows wheel of the DLLs, license and notice files of this "
                        "zip package, instead of a build tree's libraries")
    arguments = parser.parse_args()
    if arguments.from_zip:
        print(build(None, arguments.out, arguments.from_zip, from_zip=True))
    else:
        print(build(arguments.build, arguments.out, arguments.notices_from))
    return 0


if __name__ == "__main__":
    sys.exit(main())
