"""Fixtures: the simulated card library, a scripted stand-in for it, and fresh processes.

The simulated card library reads VORLAN_SIMULATED_CARDS once, when it is
loaded, so a different number of cards needs a process of its own. It runs
on its virtual clock here, so no read or pause waits for real.
"""

from __future__ import annotations

import json
import os
import subprocess
import sys
import textwrap
from collections import Counter
from pathlib import Path
from typing import Any, Callable, Iterator, Optional

import pytest

import vorlan
from vorlan import _library

# The vorlan tool, for the tests that read its recordings: the build's, as
# CTest names it, else the one in the source tree's build folder; None when
# neither is there (those tests are then skipped).
_BUILT_TOOL = Path(__file__).resolve().parents[2] / "build" / "cli" / "vorlan"
TOOL: Optional[str] = os.environ.get("VORLAN_TOOL") or (
    str(_BUILT_TOOL) if _BUILT_TOOL.is_file() else None
)

# Fresh processes load the same library as this one.
os.environ.setdefault("VORLAN_LIBRARY", "libvorlan-simulated.so.0")
os.environ["VORLAN_SIMULATED_CARDS"] = "1"
# The simulated card on its virtual clock, healthy: no read or pause takes
# real time, and no fault set by the caller reaches the tests.
os.environ["VORLAN_SIMULATED_CLOCK"] = "virtual"
os.environ.pop("VORLAN_SIMULATED_FAULTS", None)


@pytest.fixture(scope="session", autouse=True)
def simulated_library() -> vorlan.Library:
    return vorlan.load()


@pytest.fixture
def card() -> Iterator[vorlan.Card]:
    with vorlan.Card(0) as first:
        yield first


class ScriptedLibrary:
    """Stands in for the library: each function returns a fixed result and writes nothing."""

    def __init__(self, **results: int) -> None:
        self.results = results
        self.calls: Counter[str] = Counter()

    def __getattr__(self, function: str) -> Callable[..., int]:
        if function.startswith("hid_") and function not in self.results:
            raise AttributeError(function)  # a library without hidapi's functions

        def answer(*_args: Any) -> int:
            self.calls[function] += 1
            return self.results[function]

        return answer


@pytest.fixture
def scripted(monkeypatch: pytest.MonkeyPatch) -> Callable[..., ScriptedLibrary]:
    def install(**results: int) -> ScriptedLibrary:
        library = ScriptedLibrary(**results)
        monkeypatch.setattr(_library, "_current", library)
        monkeypatch.setattr(_library, "_forgotten", set())
        return library

    return install


# Put before every script run by fresh_process.
_PRELUDE = """
import json
import vorlan

def outcome(call):
    try:
        return {"value": call()}
    except vorlan.VorlanError as error:
        return {"error": type(error).__name__, "code": error.code, "text": str(error)}
"""


@pytest.fixture
def fresh_process() -> Callable[..., Any]:
    """Runs a script in a new interpreter and returns what it printed as JSON.

    The script may use ``outcome(call)``: the call's value, or the name,
    code and text of the VorlanError it raised. An environment variable
    given as None is removed.
    """

    def run(script: str, cwd: Optional[str] = None, **environment: Optional[str]) -> Any:
        env = dict(os.environ)
        for name, value in environment.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        completed = subprocess.run(
            [sys.executable, "-c", _PRELUDE + textwrap.dedent(script)],
            env=env,
            cwd=cwd,
            capture_output=True,
            text=True,
            timeout=60,
        )
        assert completed.returncode == 0, completed.stderr
        return json.loads(completed.stdout)

    return run
