"""Finding the library: explicit paths, the environment, and the implicit first load."""

from __future__ import annotations

import ctypes.util
import os
import shutil
import sysconfig
from pathlib import Path
from typing import List

import pytest

import vorlan


@pytest.mark.parametrize(
    "path",
    [
        pytest.param("no-such-dir/libvorlan.so.0", id="missing file"),
        pytest.param(ctypes.util.find_library("c"), id="not a vorlan library"),
    ],
)
def test_a_path_that_does_not_load_is_reported_and_changes_nothing(path: str) -> None:
    with pytest.raises(vorlan.LibraryNotFoundError) as raised:
        vorlan.load(path)
    error = raised.value
    assert error.tried == (path,)
    assert error.code is None
    assert path in str(error) and "VORLAN_LIBRARY" in str(error)
    # The library loaded before stays in use.
    assert vorlan.card_count() == 1


def test_first_call_loads_the_library_named_by_the_environment(fresh_process) -> None:
    result = fresh_process(
        """
        print(json.dumps([outcome(vorlan.card_count), vorlan._library._current.name]))
        """
    )
    assert result[0] == {"value": 1}
    assert result[1] == os.environ["VORLAN_LIBRARY"]


def test_environment_path_is_the_only_candidate(fresh_process) -> None:
    result = fresh_process(
        """
        try:
            vorlan.load(simulated=True)
        except vorlan.LibraryNotFoundError as error:
            print(json.dumps(error.tried))
        """,
        VORLAN_LIBRARY="no-such-dir/libvorlan.so.0",
    )
    assert result == ["no-such-dir/libvorlan.so.0"]


PACKAGE = Path(vorlan.__file__).resolve().parent
SIMULATED = "libvorlan-simulated.so.0"
MULTIARCH = sysconfig.get_config_var("MULTIARCH") or ""

# Where the package is put and where copies of the simulated library lie,
# relative to a scratch folder, and which copy must be loaded.
LAYOUTS = {
    "wheel: beside the package first": (
        "site/vorlan",
        ["site/vorlan", "site/lib", "site"],
        "site/vorlan",
    ),
    "installed under a prefix, multiarch folder": (
        "p/lib/python3/dist-packages/vorlan",
        [f"p/lib/{MULTIARCH}", "p/lib"],
        f"p/lib/{MULTIARCH}",
    ),
    "installed under a prefix, lib folder": (
        "p/lib/python3.11/site-packages/vorlan",
        ["p/lib"],
        "p/lib",
    ),
    "source checkout: the build tree": (
        "src/python/vorlan",
        ["src/build", "src/build-other"],
        "src/build",
    ),
}


@pytest.mark.parametrize(("package_at", "libraries_at", "expected"), LAYOUTS.values(), ids=LAYOUTS)
def test_the_library_is_found_where_the_package_lives(
    fresh_process, tmp_path: Path, package_at: str, libraries_at: List[str], expected: str
) -> None:
    library = Path(os.environ["VORLAN_LIBRARY"]).resolve()
    if not library.is_file():
        pytest.skip("VORLAN_LIBRARY does not name the simulated library's file")
    package = tmp_path / package_at
    shutil.copytree(PACKAGE, package, ignore=shutil.ignore_patterns("__pycache__", "*.so*"))
    if package_at.startswith("src/"):
        (tmp_path / "src/include").mkdir(parents=True)
        (tmp_path / "src/include/vorlan.h").write_text("/* the public header */\n")
    for folder in libraries_at:
        (tmp_path / folder).mkdir(parents=True, exist_ok=True)
        (tmp_path / folder / SIMULATED).symlink_to(library)
    result = fresh_process(
        """
        library = vorlan.load(simulated=True)
        print(json.dumps([library.name, vorlan.Card(0).read_block(32).kind]))
        """,
        cwd=str(tmp_path),
        VORLAN_LIBRARY=None,
        PYTHONPATH=str(package.parent),
    )
    assert result == [str(tmp_path / expected / SIMULATED), 34]
