"""Finding the library: explicit paths, the environment, and the implicit first load."""

from __future__ import annotations

import ctypes.util
import os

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
