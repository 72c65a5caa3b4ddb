"""The Windows wheels: each one's tag is its DLLs' machine, and its package finds them beside it.

No Windows Python runs here, so the lookup is checked with its path logic
alone: the wheel's own package, told it runs on Windows, must name the DLLs
it carries as its first candidates.

The wheels are those in VORLAN_WINDOWS_WHEELS (a folder), or else built
here from build-windows/, when scripts/build-windows.sh has built its DLLs;
without either, the checks of real wheels are skipped, and with
VORLAN_WINDOWS_WHEELS_REQUIRED=1 they fail instead.
"""

from __future__ import annotations

import base64
import hashlib
import json
import os
import subprocess
import sys
import zipfile
from pathlib import Path
from typing import Dict, List

import pytest

SOURCE_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_ROOT / "python"))
import build_wheel  # noqa: E402

from vorlan import _library  # noqa: E402

# The bitness of each of build-windows' folders, as its wheel is tagged.
ARCHES = {"x86": "win32", "x64": "win_amd64"}
DLLS = ("vorlan.dll", "vorlan-simulated.dll")


def _pe_image(machine: int, at: int = 0x80) -> bytes:
    # The smallest image the header reader accepts: an MZ header pointing
    # at the PE signature, and the COFF header's machine field after it.
    image = bytearray(at + 24)
    image[:2] = b"MZ"
    image[0x3C:0x40] = at.to_bytes(4, "little")
    image[at : at + 4] = b"PE\0\0"
    image[at + 4 : at + 6] = machine.to_bytes(2, "little")
    return bytes(image)


@pytest.mark.parametrize(
    ("machine", "tag"),
    [(0x8664, "win_amd64"), (0x14C, "win32")],
)
def test_a_dlls_machine_gives_the_wheel_tag(machine: int, tag: str) -> None:
    assert build_wheel.pe_machine(_pe_image(machine)) == machine
    assert build_wheel.platform_tag(_pe_image(machine, at=0x100)) == tag


@pytest.mark.parametrize(
    "image",
    [
        pytest.param(_pe_image(0xAA64), id="arm64: no wheel of it"),
        pytest.param(b"MZ" + bytes(200), id="no PE signature"),
        pytest.param(b"not a library at all", id="neither ELF nor PE"),
    ],
)
def test_a_library_without_a_known_machine_gets_no_tag(image: bytes) -> None:
    with pytest.raises(SystemExit):
        build_wheel.platform_tag(image)


@pytest.mark.parametrize("simulated", [False, True])
def test_on_windows_the_dll_beside_the_package_comes_first(
    monkeypatch: pytest.MonkeyPatch, tmp_path: Path, simulated: bool
) -> None:
    name = _library.library_file_name(simulated, "win32")
    assert name == DLLS[simulated]
    (tmp_path / name).write_bytes(b"MZ")
    monkeypatch.delenv(_library.ENVIRONMENT_VARIABLE, raising=False)
    monkeypatch.setattr(sys, "platform", "win32")
    monkeypatch.setattr(_library, "_package_dir", lambda: tmp_path)
    assert _library._candidates(None, simulated)[0] == str(tmp_path / name)


def _wheels(tmp_path_factory: pytest.TempPathFactory) -> List[Path]:
    given = os.environ.get("VORLAN_WINDOWS_WHEELS")
    if given:
        return sorted(Path(given).glob("vorlan-*-py3-none-win*.whl"))
    wheels = []
    for arch, package in _zips().items():
        out = tmp_path_factory.mktemp(f"wheel-{arch}")
        wheels.append(build_wheel.build(None, out, package, from_zip=True))
    return wheels


def _zips() -> Dict[str, Path]:
    # The Windows zips of this version, by their bitness, where there are.
    built = Path(os.environ.get("VORLAN_WINDOWS_BUILD", SOURCE_ROOT / "build-windows"))
    version = build_wheel.project_version()
    zips = {arch: built / f"vorlan-{version}-windows-{arch}.zip" for arch in ARCHES}
    return {arch: path for arch, path in zips.items() if path.is_file()}


@pytest.fixture(scope="module")
def windows_wheels(tmp_path_factory: pytest.TempPathFactory) -> Dict[str, Path]:
    wheels = {path.stem.rsplit("-", 1)[-1]: path for path in _wheels(tmp_path_factory)}
    if set(wheels) != set(ARCHES.values()):
        reason = (
            f"Windows wheels for {sorted(ARCHES.values())} not found (found {sorted(wheels)}): "
            "scripts/build-windows.sh builds the DLLs they are made of"
        )
        if os.environ.get("VORLAN_WINDOWS_WHEELS_REQUIRED") == "1":
            pytest.fail(reason)
        pytest.skip(reason)
    return wheels


@pytest.mark.parametrize("tag", ARCHES.values())
def test_each_wheels_tag_is_the_machine_of_its_dlls(
    windows_wheels: Dict[str, Path], tag: str
) -> None:
    with zipfile.ZipFile(windows_wheels[tag]) as wheel:
        names = wheel.namelist()
        info = next(name for name in names if name.endswith(".dist-info/WHEEL"))
        assert f"Tag: py3-none-{tag}" in wheel.read(info).decode().splitlines()
        for dll in DLLS:
            machine = build_wheel.pe_machine(wheel.read(f"vorlan/{dll}"))
            assert build_wheel.PE_MACHINES[machine] == tag, f"{dll}: machine {machine:#x}"
        # Nothing of the Linux build went in, and hidapi's notices did.
        assert not [name for name in names if ".so" in name]
        assert any("licenses/hidapi/LICENSE" in name for name in names)


@pytest.mark.parametrize("tag", ARCHES.values())
def test_each_wheels_record_matches_what_it_holds(
    windows_wheels: Dict[str, Path], tag: str
) -> None:
    with zipfile.ZipFile(windows_wheels[tag]) as wheel:
        record = next(name for name in wheel.namelist() if name.endswith(".dist-info/RECORD"))
        listed = {}
        for line in wheel.read(record).decode().splitlines():
            name, digest, size = line.rsplit(",", 2)
            listed[name] = (digest, size)
        assert set(listed) == set(wheel.namelist())
        for name, (digest, size) in listed.items():
            if name == record:
                continue
            data = wheel.read(name)
            hashed = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
            assert (digest, size) == (f"sha256={hashed.decode()}", str(len(data))), name


@pytest.mark.parametrize(("arch", "tag"), ARCHES.items())
def test_each_wheel_carries_the_dlls_of_its_zip(
    windows_wheels: Dict[str, Path], arch: str, tag: str
) -> None:
    # One build, one set of binaries: the debug zip's .debug and PDB files
    # serve the wheel's DLLs too.
    package = _zips().get(arch)
    if package is None:
        pytest.skip(f"no Windows zip for {arch}")
    with zipfile.ZipFile(windows_wheels[tag]) as wheel, zipfile.ZipFile(package) as shipped:
        for dll in DLLS:
            in_zip = next(name for name in shipped.namelist() if name.endswith(f"/{dll}"))
            assert wheel.read(f"vorlan/{dll}") == shipped.read(in_zip), dll


# Run by the wheel's own package: it is told it runs on Windows before it is
# imported, and names the first library it would load of each kind.
_LOOKUP = """
import json, sys
sys.platform = "win32"
import vorlan._library as library
print(json.dumps([library._candidates(None, simulated)[0] for simulated in (False, True)]))
"""


@pytest.mark.parametrize("tag", ARCHES.values())
def test_the_wheels_package_finds_its_dlls_beside_itself(
    windows_wheels: Dict[str, Path], tmp_path: Path, tag: str
) -> None:
    with zipfile.ZipFile(windows_wheels[tag]) as wheel:
        wheel.extractall(tmp_path)
    environment = {key: value for key, value in os.environ.items() if not key.startswith("VORLAN_")}
    completed = subprocess.run(
        [sys.executable, "-c", _LOOKUP],
        env=dict(environment, PYTHONPATH=str(tmp_path), PYTHONDONTWRITEBYTECODE="1"),
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=60,
        check=True,
    )
    assert json.loads(completed.stdout) == [str(tmp_path / "vorlan" / dll) for dll in DLLS]
