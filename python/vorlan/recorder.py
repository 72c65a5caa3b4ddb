"""Recording from a Python program, with markers: ``vorlan.Recorder``.

The package itself writes no recordings: the vorlan tool does
(``vorlan record``), in the formats it documents. A program that drives an
experiment starts the tool with ``Recorder`` and marks its events as they
happen::

    with vorlan.Recorder("--slot", "0", "--format", "hdf5", "-o", "run.h5") as run:
        open_the_valve()
        run.mark("valve open")

``vorlan record`` takes each line of its standard input as a marker and
stores it with its time in the recording (a table in HDF5, a marker row in
the other formats); ``mark`` writes one such line. Leaving the ``with``
block (or ``stop()``) stops the run as Ctrl-C does, so every card's last
block is written whole, and raises ``RecorderError`` when the tool failed.
"""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path
from types import TracebackType
from typing import IO, List, Optional, Type, Union

from .errors import VorlanError

TOOL_VARIABLE = "VORLAN_TOOL"
"""Names the vorlan tool to start before any other is looked for."""

# A marker line is one line: the tool reads to the line's end.
_LINE_ENDS = ("\n", "\r")


class RecorderError(VorlanError):
    """The tool could not be started, or it ended with an error."""

    def __init__(self, meaning: str, code: Optional[int] = None) -> None:
        super().__init__(meaning, code)


def find_tool(tool: Optional[Union[str, "os.PathLike[str]"]] = None) -> str:
    """The vorlan tool to run: ``tool``, else ``VORLAN_TOOL``, else ``vorlan`` on
    the PATH, else the source checkout's build (``build/cli/vorlan``)."""
    if tool is not None:
        return os.fspath(tool)
    named = os.environ.get(TOOL_VARIABLE)
    if named:
        return named
    found = shutil.which("vorlan")
    if found:
        return found
    built = Path(__file__).resolve().parents[2] / "build" / "cli" / "vorlan"
    if built.is_file():
        return str(built)
    raise RecorderError(
        "the vorlan tool was not found: install vorlan, put it on the PATH, or set "
        f"{TOOL_VARIABLE} to its path"
    )


class Recorder:
    """A ``vorlan record`` run of this program, and the markers it takes.

    Arguments are ``vorlan record``'s own (``--slot``, ``--format``,
    ``-o`` and the rest); ``tool`` is the program to run (``find_tool``),
    ``library`` a card library to give it (``--library``), and ``stderr``
    where the tool's progress and summary go (this program's stderr when
    None; ``subprocess.DEVNULL`` to drop them).
    """

    def __init__(
        self,
        *arguments: str,
        tool: Optional[str] = None,
        library: Optional[str] = None,
        stderr: Optional[Union[int, IO[str]]] = None,
    ) -> None:
        command = [find_tool(tool)]
        if library is not None:
            command += ["--library", os.fspath(library)]
        command += ["record", *[os.fspath(a) for a in arguments]]
        self.command: List[str] = command
        windows = sys.platform == "win32"
        try:
            self._process: "subprocess.Popen[str]" = subprocess.Popen(
                command,
                stdin=subprocess.PIPE,
                stderr=stderr,
                text=True,
                encoding="utf-8",
                # Stopping sends Ctrl-Break on Windows: the tool must have a
                # console group of its own for that.
                creationflags=subprocess.CREATE_NEW_PROCESS_GROUP if windows else 0,
            )
        except OSError as error:
            raise RecorderError(f"cannot start {command[0]}: {error.strerror or error}") from None
        self.returncode: Optional[int] = None

    def mark(self, text: str) -> None:
        """Sends a marker: the tool stores ``text`` with the moment it reads it.

        Raises:
            ValueError: ``text`` holds a line end (a marker is one line).
            RecorderError: the run has ended.
        """
        if not isinstance(text, str):
            raise TypeError(f"a marker is a str, not {type(text).__name__}")
        if any(end in text for end in _LINE_ENDS):
            raise ValueError("a marker is one line: its text holds a line end")
        stdin = self._process.stdin
        if stdin is None or self._process.poll() is not None:
            raise RecorderError(
                f"the recording has ended (exit code {self._process.returncode})",
                self._process.returncode,
            )
        try:
            stdin.write(text + "\n")
            stdin.flush()
        except (BrokenPipeError, ValueError):
            raise RecorderError("the recording has ended: the marker was not taken") from None

    @property
    def running(self) -> bool:
        return self._process.poll() is None

    def stop(self, timeout: float = 30.0) -> int:
        """Stops the run as Ctrl-C does and waits for the tool to write its end.

        Returns the tool's exit code: 130, as the tool ends on Ctrl-C (0
        when it had ended by itself; -2 when stopped before it had started
        reading). Raises RecorderError when it reported an error.
        """
        if self._process.poll() is None:
            if sys.platform == "win32":
                self._process.send_signal(signal.CTRL_BREAK_EVENT)  # type: ignore[attr-defined]
            else:
                self._process.send_signal(signal.SIGINT)
        try:
            code = self._process.wait(timeout)
        except subprocess.TimeoutExpired:
            self._process.kill()
            code = self._process.wait()
        if self._process.stdin is not None:
            try:
                self._process.stdin.close()
            except BrokenPipeError:
                pass
        self.returncode = code
        # Stopped before the tool had its handlers in place (at once after
        # the start): ended by the signal itself, before any block.
        if code not in (0, 130, -int(signal.SIGINT)):
            raise RecorderError(f"vorlan record ended with exit code {code}", code)
        return code

    def wait(self, timeout: Optional[float] = None) -> int:
        """Waits for a run with its own end (``--duration``, ``--blocks``) to end."""
        code = self._process.wait(timeout)
        self.returncode = code
        if code not in (0, 130):
            raise RecorderError(f"vorlan record ended with exit code {code}", code)
        return code

    def __enter__(self) -> "Recorder":
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        error: Optional[BaseException],
        trace: Optional[TracebackType],
    ) -> None:
        if kind is None:
            self.stop()
            return
        # An exception in the block: the run is stopped, the error kept.
        try:
            self.stop()
        except RecorderError:
            pass
