"""The package's copy of vorlan.h's names and its fill-limit rule, checked against the header."""

from __future__ import annotations

import ast
import os
import re
import shutil
import subprocess
from pathlib import Path
from typing import Any, Dict, Union

import pytest

import vorlan
from vorlan import header

SOURCE_ROOT = Path(__file__).resolve().parents[2]
HEADER = SOURCE_ROOT / "include" / "vorlan.h"

needs_header = pytest.mark.skipif(
    not HEADER.is_file(), reason="include/vorlan.h is not beside the package"
)

# Object-like macros that are no numbers: the include guard, the export
# and calling-convention markers, the inline-function marker.
_NOT_NUMBERS = {"VORLAN_H", "VORLAN_API", "VORLAN_CALL", "VORLAN_BUILDING", "VORLAN_INLINE"}


def _evaluate(expression: str) -> Union[int, str]:
    # The header's values are literals, sums and casts: drop the casts and
    # the unsigned suffixes, then evaluate what is left as Python allows.
    text = re.sub(r"\(\s*u?int\d+_t\s*\)", "", expression)
    text = re.sub(r"\b(0x[0-9A-Fa-f]+|\d+)[uU]\b", r"\1", text)
    tree = ast.parse(text, mode="eval")
    allowed = (ast.Expression, ast.BinOp, ast.UnaryOp, ast.Constant, ast.Add, ast.Sub, ast.USub)
    for node in ast.walk(tree):
        if not isinstance(node, allowed):
            raise ValueError(f"not a plain number: {expression}")
    return eval(compile(tree, "vorlan.h", "eval"))  # noqa: S307 - checked above


def _header_numbers() -> Dict[str, Union[int, str]]:
    numbers = {}
    for line in HEADER.read_text().splitlines():
        match = re.match(r"#define (VORLAN_\w+)(\s+(.*))?$", line)
        if not match or match.group(1) in _NOT_NUMBERS:
            continue
        if match.group(1) == "VORLAN_VERSION_STRING":
            # Made from the three numbers by the preprocessor.
            numbers[match.group(1)] = "{}.{}.{}".format(
                *(numbers[f"VORLAN_VERSION_{part}"] for part in ("MAJOR", "MINOR", "PATCH"))
            )
            continue
        numbers[match.group(1)] = _evaluate(match.group(3))
    return numbers


# Names the mirror holds before the header gives them: each is checked
# against the header from the day the header has it.
_AHEAD_OF_THE_HEADER = {"KIND38_FILL_LIMIT", "READ_TIMEOUT_MS", "SEARCH_PAUSE_MS"}


@needs_header
def test_every_number_of_the_header_is_mirrored() -> None:
    numbers = _header_numbers()
    assert "VORLAN_NO_CARD" in numbers and "VORLAN_VALUE_UNWRITTEN" in numbers
    mirrored = {name: getattr(header, name[len("VORLAN_") :], None) for name in numbers}
    assert mirrored == numbers


@needs_header
def test_the_mirror_holds_no_name_the_header_lacks() -> None:
    in_header = {name[len("VORLAN_") :] for name in _header_numbers()}
    mirror = {name for name in vars(header) if re.fullmatch(r"[A-Z][A-Z0-9_]*", name)}
    assert mirror - in_header <= _AHEAD_OF_THE_HEADER


@pytest.mark.parametrize(
    ("count", "limit"),
    [
        # The header's own examples.
        (0, 4),
        (31, 4),
        (32, 32),
        (63, 32),
        (81951, 81920),
        (2097152, 4),
        # Bits above 20 are ignored, not taken as "large".
        (64, 64),
        (81920, 81920),
        (81952, 81920),
        (2097152 + 64, 64),
        (2097184, 32),
        (2098112, 960),
        (2**32 - 1, 81920),
    ],
)
def test_fill_limit(count: int, limit: int) -> None:
    assert vorlan.fill_limit(count) == limit


_COUNTS = sorted(
    {0, 1, 4, 31, 32, 33, 63, 64, 960, 1000, 81919, 81920, 81921, 81951, 81952}
    | {bit << 1 for bit in range(32)}
    | {(1 << bit) + 96 for bit in range(20, 32)}
    | {2**32 - 1, 2**31, 0x1FFFE0, 0x1FFFFF, 0x200000 - 32}
)


@needs_header
@pytest.mark.parametrize(
    ("macro", "mirror"),
    [
        ("VORLAN_FILL_LIMIT", header.fill_limit),
        ("VORLAN_DATA_VALUES_SIZE", header.data_values_size),
    ],
)
def test_the_functions_are_the_headers_macros(tmp_path: Path, macro: str, mirror: Any) -> None:
    if not re.search(rf"^#define {macro}\(", HEADER.read_text(), re.M):
        pytest.skip(f"include/vorlan.h has no {macro} yet; the mirror waits for it")
    compiler = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        pytest.skip(f"no C compiler to evaluate {macro}")
    program = tmp_path / "macro.c"
    program.write_text(
        '#include <stdio.h>\n#include "vorlan.h"\nint main(void) {\n'
        + "".join(f'    printf("%lu\\n", (unsigned long)({macro}({c}u)));\n' for c in _COUNTS)
        + "    return 0;\n}\n"
    )
    binary = tmp_path / "macro"
    subprocess.run([compiler, f"-I{HEADER.parent}", str(program), "-o", str(binary)], check=True)
    printed = subprocess.run([str(binary)], check=True, capture_output=True, text=True).stdout
    assert [int(line) for line in printed.split()] == [mirror(c) for c in _COUNTS]


@needs_header
def test_the_32bit_kinds_are_the_headers(tmp_path: Path) -> None:
    compiler = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        pytest.skip("no C compiler to evaluate VORLAN_KIND_HAS_32BIT_VALUES")
    kinds = range(-1, 257)
    program = tmp_path / "kinds.c"
    program.write_text(
        '#include <stdio.h>\n#include "vorlan.h"\nint main(void) {\n'
        + "".join(f'    printf("%d\\n", VORLAN_KIND_HAS_32BIT_VALUES({k}) ? 1 : 0);\n' for k in kinds)
        + "    return 0;\n}\n"
    )
    binary = tmp_path / "kinds"
    subprocess.run([compiler, f"-I{HEADER.parent}", str(program), "-o", str(binary)], check=True)
    printed = subprocess.run([str(binary)], check=True, capture_output=True, text=True).stdout
    assert [line == "1" for line in printed.split()] == [
        header.kind_has_32bit_values(k) for k in kinds
    ]


@needs_header
def test_version_is_the_projects() -> None:
    cmake = (SOURCE_ROOT / "CMakeLists.txt").read_text()
    project = re.search(r"project\(vorlan VERSION (\S+)", cmake)
    toml = (SOURCE_ROOT / "python" / "pyproject.toml").read_text()
    pyproject = re.search(r'^version = "(.*)"', toml, re.M)
    assert project and pyproject
    assert vorlan.__version__ == project.group(1) == pyproject.group(1)
