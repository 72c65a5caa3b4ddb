"""Finding and loading the card library, and calling into it.

The library keeps one process-wide slot table without any lock, so two calls
into it must never overlap. Every call made through this package takes
``_lock`` first; threads of one program may share the package freely, but
another user of the same library in the process (a second ctypes binding, say)
is not covered by it.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from typing import Any, Dict, List, Optional, Sequence, Tuple

from .errors import LibraryNotFoundError

ENVIRONMENT_VARIABLE = "VORLAN_LIBRARY"
"""Names the library file to load before any other is looked for."""

_SHIPPED_NAME = "vorlan.dll" if sys.platform == "win32" else "libvorlan.so.0"
_SIMULATED_NAME = "libvorlan-simulated.so.0"

_i32p = ctypes.POINTER(ctypes.c_int32)
_u8p = ctypes.POINTER(ctypes.c_uint8)
_u16 = ctypes.c_uint16

# The nine functions of vorlan.h: name -> argument types. All return int32.
_SIGNATURES: Dict[str, Tuple[Any, ...]] = {
    "FindDevice": (),
    "FindZunDevice": (_u8p,),
    "OpenZunDevice": (_u16,),
    "CloseZunDevice": (_u16,),
    "GetZunData": (_u16, _i32p, ctypes.c_uint32, _i32p, _i32p, _i32p),
    "ZunSencer": (_u8p, _i32p),
    "SetZunParam": (_u16, ctypes.c_uint8, _u8p),
    "GetZunOnce": (_u16, _i32p),
    "SetZunOnce": (_u16, _u8p),
}

_lock = threading.RLock()
_current: Optional["Library"] = None


class Library:
    """The loaded card library, its nine functions ready to call.

    Each function is an attribute of the same name (``FindDevice``,
    ``GetZunData`` and so on) with its argument and result types set as
    vorlan.h declares them. Calling them directly bypasses the package's lock.

    Attributes:
        name: the name or path the library was loaded by.
        cdll: the underlying ctypes.CDLL.
    """

    def __init__(self, name: str) -> None:
        self.name = name
        self.cdll = ctypes.CDLL(name)
        for function, argtypes in _SIGNATURES.items():
            entry = getattr(self.cdll, function)
            entry.argtypes = argtypes
            entry.restype = ctypes.c_int32
            setattr(self, function, entry)

    def __repr__(self) -> str:
        return f"<vorlan.Library {self.name!r}>"


def _candidates(path: Optional[str], simulated: bool) -> List[str]:
    # A path the caller or the environment names is the only candidate: a
    # program pointed at one file must not quietly run against another.
    if path is not None:
        return [os.fspath(path)]
    from_environment = os.environ.get(ENVIRONMENT_VARIABLE)
    if from_environment:
        return [from_environment]
    name = _SIMULATED_NAME if simulated else _SHIPPED_NAME
    names = [name]
    found = ctypes.util.find_library("vorlan-simulated" if simulated else "vorlan")
    if found and found not in names:
        names.append(found)
    return names


def _not_found(tried: Sequence[str], reasons: Sequence[str]) -> LibraryNotFoundError:
    meaning = (
        "the vorlan library could not be loaded (tried "
        + ", ".join(f"{name} ({reason})" for name, reason in zip(tried, reasons))
        + "); install the vorlan package, or set "
        + ENVIRONMENT_VARIABLE
        + " to the library's path"
    )
    return LibraryNotFoundError(meaning, tried)


def load(path: Optional[str] = None, *, simulated: bool = False) -> Library:
    """Loads the card library and makes it the one the package calls.

    The library is looked for in this order, and the first that loads is used:

    1. ``path``, when given;
    2. the file named by the environment variable ``VORLAN_LIBRARY``;
    3. with ``simulated=True``, ``libvorlan-simulated.so.0``, the library
       built against a simulated card; otherwise ``libvorlan.so.0``
       (``vorlan.dll`` on Windows), both through the system loader's search,
       then whatever ``ctypes.util.find_library`` finds.

    When 1 or 2 names a file, no other is tried. The first function of the
    package used before ``load`` calls it with the defaults.

    Raises:
        LibraryNotFoundError: none of the candidates could be loaded, or the
            file loaded lacks the card functions.
    """
    global _current
    tried = _candidates(path, simulated)
    reasons = []
    with _lock:
        for name in tried:
            try:
                library = Library(name)
            except OSError as error:
                # ctypes starts its message with the name; it is said once.
                reasons.append(str(error).replace(f"{name}: ", "", 1) or "not found")
                continue
            except AttributeError:
                reasons.append("not a vorlan library: it lacks the card functions")
                continue
            _current = library
            return library
    raise _not_found(tried, reasons)


def call(function: str, *args: Any) -> int:
    """Calls one library function under the package's lock; loads it first if needed."""
    with _lock:
        library = _current if _current is not None else load()
        return int(getattr(library, function)(*args))
