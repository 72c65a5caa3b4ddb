"""``python3 -m vorlan``: the main commands of the vorlan tool, in Python.

    python3 -m vorlan [--simulated | --library PATH] list
    python3 -m vorlan [--simulated | --library PATH] read [--slot N] [--count N]
                      [--blocks N] [--format csv-wide|csv-long] [--output FILE]
    python3 -m vorlan [--simulated | --library PATH] sensor [--tries N]

Exit codes, as the tool's: 0 done, 1 the card or the library reported an
error, 2 a usage error, 3 no card found or it could not be opened, 4 the
card library could not be loaded, 5 the output could not be written, 130
interrupted.
"""

from __future__ import annotations

import argparse
import csv
import os
import sys
from typing import IO, Iterable, List, Optional, Sequence

from . import (
    Block,
    Card,
    LibraryNotFoundError,
    NoCardError,
    NoCardInSlotError,
    OpenFailedError,
    VorlanError,
    __version__,
    find_cards,
    load,
)
from .card import OVERSHOOT, checked_count
from .header import SLOT_COUNT

EXIT_OK = 0
EXIT_CARD_ERROR = 1
EXIT_USAGE = 2
EXIT_NO_CARD = 3
EXIT_LIBRARY = 4
EXIT_OUTPUT_FAILED = 5
EXIT_INTERRUPTED = 130

_NO_CARD_ERRORS = (NoCardError, NoCardInSlotError, OpenFailedError)

_BLOCK_COLUMNS = [
    "block",
    "result",
    "info_result",
    "info_1",
    "info_2",
    "info_3",
    "kind",
    "tail_word_0",
    "tail_word_1",
    "tail_byte_0",
    "tail_byte_1",
]


class _OutputFailed(Exception):
    pass


def _printable(text: str) -> str:
    # A card's names come from the device: control characters (an escape
    # sequence, say) are shown, not sent to the terminal.
    return "".join(c if c.isprintable() else f"\\x{ord(c):02x}" for c in text)


def _count(text: str) -> int:
    try:
        return checked_count(int(text, 0))
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _slot(text: str) -> int:
    slot = _natural(text)
    if slot >= SLOT_COUNT:
        raise argparse.ArgumentTypeError(f"a slot is 0 to {SLOT_COUNT - 1}, not {slot}")
    return slot


def _natural(text: str) -> int:
    try:
        number = int(text, 0)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if number < 0:
        raise argparse.ArgumentTypeError(f"must not be negative: {number}")
    return number


def _positive(text: str) -> int:
    number = _natural(text)
    if number == 0:
        raise argparse.ArgumentTypeError("must be at least 1")
    return number


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m vorlan",
        description="Lists vorlan data-acquisition cards, reads blocks of values and the sensor.",
        epilog="exit codes: 0 done, 1 card or library error, 2 usage, 3 no card or not "
        "openable, 4 library not loadable, 5 output not writable",
    )
    library = parser.add_mutually_exclusive_group()
    library.add_argument(
        "--simulated", action="store_true", help="use the simulated card library (no hardware)"
    )
    library.add_argument("--library", metavar="PATH", help="use the card library at PATH")
    parser.add_argument("-V", "--version", action="version", version=f"vorlan {__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    commands.required = True

    commands.add_parser("list", help="list the cards found, one line per slot")

    read = commands.add_parser("read", help="read blocks of measured values as CSV")
    read.add_argument("--slot", type=_slot, default=0, help="the card's slot (default 0)")
    read.add_argument(
        "--count",
        type=_count,
        default=960,
        help="data positions per block: 4, or a multiple of 32 up to 81920 (default 960)",
    )
    read.add_argument("--blocks", type=_positive, default=1, help="blocks to read (default 1)")
    read.add_argument(
        "--format",
        choices=("csv-wide", "csv-long"),
        default="csv-wide",
        help="csv-wide: one row per block; csv-long: one row per position (default csv-wide)",
    )
    read.add_argument("-o", "--output", default="-", help="the CSV's file; - is stdout")

    sensor = commands.add_parser("sensor", help="read the sensor on the card in slot 0")
    sensor.add_argument("--tries", type=_positive, default=20, help="reports to try (default 20)")
    return parser


def _write(out: IO[str], text: str) -> None:
    try:
        out.write(text)
    except OSError as error:
        raise _OutputFailed(str(error)) from error


def _list(arguments: argparse.Namespace, out: IO[str]) -> int:
    cards = find_cards()
    if not cards:
        print("vorlan: no card found", file=sys.stderr)
        return EXIT_NO_CARD
    notes = []
    for card in cards:
        if card.manufacturer is None or card.product is None:
            _write(out, f"slot {card.slot}: (names unknown)\n")
            if card.note not in notes:
                notes.append(card.note)
        else:
            names = f"{_printable(card.manufacturer)}, {_printable(card.product)}"
            _write(out, f"slot {card.slot}: {names}\n")
    for note in notes:
        print(f"vorlan: {_printable(note or '')}", file=sys.stderr)
    return EXIT_OK


def _block_cells(block: Block) -> List[str]:
    cells = [str(value) for value in block.values]
    for index in block.unwritten:
        cells[index] = ""
    return cells


def _wide_rows(blocks: Iterable[Block], count: int) -> Iterable[List[str]]:
    # The header follows the first block, so a card that cannot be read
    # leaves no output behind.
    width = max(count, 32) + OVERSHOOT
    for number, block in enumerate(blocks, 1):
        if number == 1:
            yield _BLOCK_COLUMNS + [f"value_{n}" for n in range(width)]
        head = [number, block.result, *block.info, *block.tail_words, *block.tail_bytes]
        cells = _block_cells(block)
        yield [str(cell) for cell in head] + cells + [""] * (width - len(cells))


def _long_rows(blocks: Iterable[Block]) -> Iterable[List[str]]:
    for number, block in enumerate(blocks, 1):
        if number == 1:
            yield ["block", "position", "value", "written"]
        written = block.written
        for position, cell in enumerate(_block_cells(block)):
            yield [str(number), str(position), cell, str(written[position])]


def _read(arguments: argparse.Namespace, out: IO[str]) -> int:
    card = Card(arguments.slot)
    blocks = card.stream(arguments.count, arguments.blocks)
    if arguments.format == "csv-long":
        rows = _long_rows(blocks)
    else:
        rows = _wide_rows(blocks, arguments.count)
    writer = csv.writer(out, lineterminator="\n")
    for row in rows:
        try:
            writer.writerow(row)
        except OSError as error:
            raise _OutputFailed(str(error)) from error
    return EXIT_OK


def _sensor(arguments: argparse.Namespace, out: IO[str]) -> int:
    reading = Card(0).sensor(arguments.tries)
    raw = " ".join(str(value) for value in reading.raw)
    if reading.name == "18B20_C":
        text = f"DS18B20: {reading.celsius:.2f} °C (raw {raw})"
    elif reading.name == "DHT11_C_RH":
        text = f"DHT11: {reading.celsius:.2f} °C, {reading.humidity:.2f} %RH (raw {raw})"
    elif reading.name == "F_ ":
        text = f"on/off input: bit 0 = {reading.raw[0]}, bit 1 = {reading.raw[1]}"
    else:
        text = f"{_printable(reading.name)}: {raw}"
    _write(out, text + "\n")
    return EXIT_OK


def _open_output(path: str) -> IO[str]:
    if path == "-":
        return sys.stdout
    try:
        return open(path, "w", encoding="utf-8", newline="")
    except OSError as error:
        raise _OutputFailed(f"{path}: {error.strerror}") from error


def _finish(out: IO[str]) -> None:
    try:
        if out is sys.stdout:
            out.flush()
        else:
            out.close()
    except OSError as error:
        raise _OutputFailed(str(error)) from error


def _silence_stdout() -> None:
    # What could not be written must not fail again when Python exits.
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError):
        pass


def main(argv: Optional[Sequence[str]] = None) -> int:
    try:
        arguments = _parser().parse_args(argv)
    except SystemExit as leaving:
        return int(leaving.code or 0)
    run = {"list": _list, "read": _read, "sensor": _sensor}[arguments.command]
    out: Optional[IO[str]] = None
    try:
        if arguments.simulated:
            load(simulated=True)
        elif arguments.library:
            load(arguments.library)
        out = _open_output(getattr(arguments, "output", "-"))
        code = run(arguments, out)
        _finish(out)
        return code
    except _OutputFailed as error:
        print(f"vorlan: the output could not be written: {error}", file=sys.stderr)
        if out is sys.stdout:
            _silence_stdout()
        return EXIT_OUTPUT_FAILED
    except LibraryNotFoundError as error:
        print(f"vorlan: {error}", file=sys.stderr)
        return EXIT_LIBRARY
    except _NO_CARD_ERRORS as error:
        print(f"vorlan: {error}", file=sys.stderr)
        return EXIT_NO_CARD
    except VorlanError as error:
        print(f"vorlan: {error}", file=sys.stderr)
        return EXIT_CARD_ERROR
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    finally:
        if out is not None and out is not sys.stdout and not out.closed:
            try:
                out.close()
            except OSError:
                pass


if __name__ == "__main__":
    sys.exit(main())
