"""``python3 -m vorlan``: a quick look at the cards from Python.

    python3 -m vorlan [--simulated | --library PATH] list
    python3 -m vorlan [--simulated | --library PATH] sensor [--tries N]

``list`` and ``sensor`` print what the vorlan tool's commands of the same
name print, and end with its exit codes (``--help`` lists them). Data files
are the tool's alone: ``read`` and ``record`` here only point at ``vorlan
read`` and ``vorlan record``, whose formats the tool keeps and documents, so
no second writer of them can drift from the first.
"""

from __future__ import annotations

import argparse
import enum
import os
import shlex
import sys
from typing import IO, List, Optional, Sequence

from . import (
    LibraryNotFoundError,
    NoCardError,
    NoCardInSlotError,
    OpenFailedError,
    VorlanError,
    __version__,
    find_cards,
    load,
)
from .card import Card


class Exit(enum.IntEnum):
    """The tool's exit codes, each with what it says in the help."""

    SUCCESS = 0
    CARD_ERROR = 1
    USAGE = 2
    NO_CARD = 3
    LIBRARY = 4
    OUTPUT_FAILED = 5
    BROKER = 6
    INTERRUPTED = 130
    OUTPUT_CLOSED = 141

    @property
    def meaning(self) -> str:
        return _MEANINGS[self]


_MEANINGS = {
    Exit.SUCCESS: "done",
    Exit.CARD_ERROR: "the card or the library reported an error",
    Exit.USAGE: "a usage error",
    Exit.NO_CARD: "no card found, or it could not be opened",
    Exit.LIBRARY: "the card library could not be loaded",
    Exit.OUTPUT_FAILED: "the output could not be written",
    Exit.BROKER: "the MQTT broker refused the connection at the start",
    Exit.INTERRUPTED: "interrupted (Ctrl-C)",
    Exit.OUTPUT_CLOSED: "the output's reader went away (a closed pipe, | head): ended quietly",
}

# The tool's commands that write data files.
_TOOL_COMMANDS = ("read", "record")

_NO_CARD_ERRORS = (NoCardError, NoCardInSlotError, OpenFailedError)


class _OutputFailed(Exception):
    pass


class _OutputClosed(Exception):
    """The reader of stdout went away (``| head -1``): the run ends quietly, with
    141 as the tool does (the code a shell shows for a program ended by SIGPIPE)."""


def _printable(text: str) -> str:
    # A card's names come from the device: control characters (an escape
    # sequence, say) are shown, not sent to the terminal.
    return "".join(c if c.isprintable() else f"\\x{ord(c):02x}" for c in text)


def _positive(text: str) -> int:
    try:
        number = int(text, 0)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if number < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {number}")
    return number


def _exit_codes_text() -> str:
    return "exit codes:\n" + "\n".join(f"  {code.value:3}  {code.meaning}" for code in Exit)


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m vorlan",
        description="Lists vorlan data-acquisition cards and reads the sensor. "
        "Blocks of values are read into files by the vorlan tool: vorlan read, vorlan record.",
        epilog=_exit_codes_text(),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    library = parser.add_mutually_exclusive_group()
    library.add_argument(
        "--simulated", action="store_true", help="use the simulated card library (no hardware)"
    )
    library.add_argument("--library", metavar="PATH", help="use the card library at PATH")
    parser.add_argument("-V", "--version", action="version", version=f"vorlan {__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    commands.required = True

    commands.add_parser(
        "list", help="list the cards found, one line per slot, with serial number and path"
    )
    sensor = commands.add_parser("sensor", help="read the sensor on the card in slot 0")
    sensor.add_argument("--tries", type=_positive, default=20, help="reports to try (default 20)")
    for name in _TOOL_COMMANDS:
        # Whatever follows is the tool's to judge: it is handed on as given.
        commands.add_parser(
            name,
            help=f"not here: the vorlan tool's 'vorlan {name}' writes the files",
            add_help=False,
        )
    return parser


def _write(out: IO[str], text: str) -> None:
    try:
        out.write(text)
        out.flush()
    except BrokenPipeError as error:
        raise _OutputClosed() from error
    except OSError as error:
        raise _OutputFailed(error.strerror or str(error)) from error


def _list(out: IO[str]) -> Exit:
    cards = find_cards()
    if not cards:
        print("vorlan: no card found", file=sys.stderr)
        return Exit.NO_CARD
    notes: List[str] = []
    for card in cards:
        if card.manufacturer is None or card.product is None:
            line = f"slot {card.slot}: (names unknown)"
            if card.note not in notes:
                notes.append(card.note or "")
        else:
            names = f"{_printable(card.manufacturer)}, {_printable(card.product)}"
            line = f"slot {card.slot}: {names}"
        if card.path is not None:
            # As the tool adds them: the identity recordings name the card by.
            serial = f"serial {_printable(card.serial)}" if card.serial else "no serial number"
            line += f"; {serial}, path {_printable(card.path)}"
        _write(out, line + "\n")
    for note in notes:
        print(f"vorlan: {_printable(note)}", file=sys.stderr)
    return Exit.SUCCESS


def _sensor(tries: int, out: IO[str]) -> Exit:
    reading = Card(0).sensor(tries)
    raw = " ".join(str(value) for value in reading.raw)
    # As the tool prints it: the library's own name first, the part beside it.
    if reading.name == "18B20_C":
        text = f"18B20_C (DS18B20): {reading.celsius:.2f} °C (raw {raw})"
    elif reading.name == "DHT11_C_RH":
        text = f"DHT11_C_RH (DHT11): {reading.celsius:.2f} °C, {reading.humidity:.2f} %RH (raw {raw})"
    elif reading.name == "F_ ":
        text = f"F_ (on/off input): bit 0 = {reading.raw[0]}, bit 1 = {reading.raw[1]}"
    else:
        text = f"{_printable(reading.name)}: {raw}"
    _write(out, text + "\n")
    return Exit.SUCCESS


def _point_at_the_tool(arguments: argparse.Namespace, rest: List[str]) -> Exit:
    command = ["vorlan"]
    if arguments.simulated:
        command.append("--simulated")
    elif arguments.library:
        command += ["--library", arguments.library]
    command += [arguments.command, *rest]
    print(
        f"python3 -m vorlan writes no data files; the vorlan tool does: {shlex.join(command)}",
        file=sys.stderr,
    )
    return Exit.USAGE


def _silence_stdout() -> None:
    # Python flushes stdout once more on its way out; what could not be
    # written must not fail again there (a "Broken pipe" after the run).
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError):
        pass


def _run(arguments: argparse.Namespace) -> Exit:
    if arguments.simulated:
        load(simulated=True)
    elif arguments.library:
        load(arguments.library)
    if arguments.command == "list":
        return _list(sys.stdout)
    return _sensor(arguments.tries, sys.stdout)


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = _parser()
    try:
        arguments, rest = parser.parse_known_args(argv)
        if arguments.command in _TOOL_COMMANDS:
            return _point_at_the_tool(arguments, rest)
        if rest:
            parser.error(f"unrecognized arguments: {' '.join(rest)}")
    except SystemExit as leaving:
        return int(leaving.code or 0)
    try:
        return _run(arguments)
    except _OutputClosed:
        _silence_stdout()
        return Exit.OUTPUT_CLOSED
    except _OutputFailed as error:
        print(f"vorlan: the output could not be written: {error}", file=sys.stderr)
        _silence_stdout()
        return Exit.OUTPUT_FAILED
    except LibraryNotFoundError as error:
        print(f"vorlan: {error}", file=sys.stderr)
        return Exit.LIBRARY
    except _NO_CARD_ERRORS as error:
        print(f"vorlan: {error}", file=sys.stderr)
        return Exit.NO_CARD
    except VorlanError as error:
        print(f"vorlan: {error}", file=sys.stderr)
        return Exit.CARD_ERROR
    except KeyboardInterrupt:
        return Exit.INTERRUPTED


if __name__ == "__main__":
    sys.exit(main())
