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
import sysconfig
import threading
from pathlib import Path
from typing import Any, Dict, List, Optional, Sequence, Set, Tuple

from .errors import LibraryNotFoundError

ENVIRONMENT_VARIABLE = "VORLAN_LIBRARY"
"""Names the library file to load before any other is looked for."""

# The two libraries' file names: the one that reaches a card, and the one
# built against a simulated card. A wheel carries both beside the package.
_FILE_NAMES = {
    "win32": ("vorlan.dll", "vorlan-simulated.dll"),
    "linux": ("libvorlan.so.0", "libvorlan-simulated.so.0"),
}


def library_file_name(simulated: bool, platform: Optional[str] = None) -> str:
    """Returns the file name of the card library, or of the simulated one.

    ``platform`` is a ``sys.platform`` value, this machine's when None.
    """
    shipped, simulated_name = _FILE_NAMES.get(platform or sys.platform, _FILE_NAMES["linux"])
    return simulated_name if simulated else shipped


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


class HidDeviceInfo(ctypes.Structure):
    """The head of hidapi's ``struct hid_device_info``, up to ``next``."""


HidDeviceInfo._fields_ = [
    ("path", ctypes.c_char_p),
    ("vendor_id", ctypes.c_ushort),
    ("product_id", ctypes.c_ushort),
    ("serial_number", ctypes.c_wchar_p),
    ("release_number", ctypes.c_ushort),
    ("manufacturer_string", ctypes.c_wchar_p),
    ("product_string", ctypes.c_wchar_p),
    ("usage_page", ctypes.c_ushort),
    ("usage", ctypes.c_ushort),
    ("interface_number", ctypes.c_int),
    ("next", ctypes.POINTER(HidDeviceInfo)),
]

# hidapi's functions that every vorlan card library exports beside its nine
# (the tool reads the cards' serial numbers and paths through them too); a
# library without them still works, its cards known by their slots alone.
_HID_SIGNATURES: Dict[str, Tuple[Any, Tuple[Any, ...]]] = {
    "hid_enumerate": (ctypes.POINTER(HidDeviceInfo), (ctypes.c_ushort, ctypes.c_ushort)),
    "hid_free_enumeration": (None, (ctypes.POINTER(HidDeviceInfo),)),
}

_lock = threading.RLock()
_current: Optional["Library"] = None

# Slots this package closed since the last search. Closing makes the library
# forget the slot's card, and its next open would then fail once and pause
# 2000 ms on the one after; a search first records the card again at once.
_forgotten: Set[int] = set()

_DISCOVERY = ("FindDevice", "FindZunDevice")


class Library:
    """The loaded card library, its nine functions ready to call.

    Each function is an attribute of the same name (``FindDevice``,
    ``GetZunData`` and so on) with its argument and result types set as
    vorlan.h declares them. Calling them directly bypasses the package's lock.

    Attributes:
        name: the name or path the library was loaded by.
        cdll: the underlying ctypes.CDLL.
        hid_enumerate, hid_free_enumeration: hidapi's functions, which the
            library exports beside its own, or None when it lacks them.
    """

    def __init__(self, name: str) -> None:
        self.name = name
        self.cdll = ctypes.CDLL(name)
        for function, argtypes in _SIGNATURES.items():
            entry = getattr(self.cdll, function)
            entry.argtypes = argtypes
            entry.restype = ctypes.c_int32
            setattr(self, function, entry)
        for function, (restype, argtypes) in _HID_SIGNATURES.items():
            hid = getattr(self.cdll, function, None)
            if hid is not None:
                hid.argtypes = argtypes
                hid.restype = restype
            setattr(self, function, hid)

    def __repr__(self) -> str:
        return f"<vorlan.Library {self.name!r}>"


def _package_dir() -> Path:
    return Path(__file__).resolve().parent


def _prefix_dirs(package: Path) -> List[Path]:
    # An installed package sits in <prefix>/lib/python3/dist-packages (the
    # project's own install, Debian) or <prefix>/lib/pythonX.Y/site-packages
    # (a venv, pip); the libraries of that prefix are in its library folder.
    site = package.parent
    if site.name not in ("dist-packages", "site-packages") or site.parent.parent.name != "lib":
        return []
    libdir = site.parent.parent
    multiarch = sysconfig.get_config_var("MULTIARCH")
    return ([libdir / multiarch] if multiarch else []) + [libdir]


def _build_dirs(package: Path) -> List[Path]:
    # In a source checkout (python/vorlan/ beside include/vorlan.h) the
    # libraries are in the build tree: build/ first, then other build-*
    # folders, most recently built first.
    root = package.parent.parent
    if not (root / "include" / "vorlan.h").is_file():
        return []
    others = sorted(
        (folder for folder in root.glob("build?*") if folder.is_dir()),
        key=lambda folder: folder.stat().st_mtime,
        reverse=True,
    )
    return [root / "build"] + others


def _candidates(path: Optional[str], simulated: bool) -> List[str]:
    # A path the caller or the environment names is the only candidate: a
    # program pointed at one file must not quietly run against another.
    if path is not None:
        return [os.fspath(path)]
    from_environment = os.environ.get(ENVIRONMENT_VARIABLE)
    if from_environment:
        return [from_environment]
    name = library_file_name(simulated)
    package = _package_dir()
    folders = [package] + _prefix_dirs(package) + _build_dirs(package)
    names = []
    for folder in folders:
        candidate = str(folder / name)
        if candidate not in names and os.path.exists(candidate):
            names.append(candidate)
    # Last, the system loader's own search by name.
    names.append(name)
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

    The file is ``libvorlan.so.0`` (``vorlan.dll`` on Windows), or with
    ``simulated=True`` ``libvorlan-simulated.so.0`` (``vorlan-simulated.dll``),
    the library built against a simulated card. It is looked for in this order, and the first
    that loads is used:

    1. ``path``, when given;
    2. the file named by the environment variable ``VORLAN_LIBRARY``;
    3. beside the package itself (where a wheel puts it);
    4. in the library folder of the prefix the package is installed under
       (``<prefix>/lib/<multiarch>``, then ``<prefix>/lib``);
    5. in a source checkout, the build tree: ``build/``, then other
       ``build-*`` folders;
    6. the system loader's search by name, then what
       ``ctypes.util.find_library`` finds.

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


def _library() -> Any:
    return _current if _current is not None else load()


def call(function: str, *args: Any) -> int:
    """Calls one library function under the package's lock; loads it first if needed."""
    with _lock:
        result = int(getattr(_library(), function)(*args))
        if function in _DISCOVERY:
            _forgotten.clear()
        return result


def call_for_slot(slot: int, function: str, *args: Any) -> int:
    """Calls a per-card function that works on ``slot``, as ``call`` does.

    A slot this package closed is searched for first, so that using the
    card again after a close neither fails nor pauses.
    """
    with _lock:
        library = _library()
        if slot in _forgotten:
            library.FindDevice()
            _forgotten.clear()
        result = int(getattr(library, function)(*args))
        if function == "CloseZunDevice":
            _forgotten.add(slot)
        return result


def hid_list(vendor_id: int, product_id: int) -> Optional[List[Tuple[str, str]]]:
    """hidapi's list of the devices with these IDs: (serial number, path) each.

    Read through the loaded library's own hidapi, under the package's lock;
    None when the library does not export hidapi's functions.
    """
    with _lock:
        library = _library()
        enumerate_ = getattr(library, "hid_enumerate", None)
        free = getattr(library, "hid_free_enumeration", None)
        if enumerate_ is None or free is None:
            return None
        head = enumerate_(vendor_id, product_id)
        devices = []
        at = head
        while at:
            device = at.contents
            path = device.path.decode("utf-8", errors="replace") if device.path else ""
            devices.append((device.serial_number or "", path))
            at = device.next
        if head:
            free(head)
        return devices
