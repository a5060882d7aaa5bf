"""Finding and loading libqxtools.so, and the return-code plumbing every wrapper uses."""
from __future__ import annotations

import ctypes
import os
import pathlib

from .errors import raise_for_code

_HERE = pathlib.Path(__file__).resolve().parent
_LIBNAME = "libqxtools.so"


def _candidates() -> list[pathlib.Path]:
    found = []
    env = os.environ.get("QXTOOLS_LIBRARY")
    if env:
        found.append(pathlib.Path(env))
    found.append(_HERE / _LIBNAME)  # an installed copy next to the package
    repo = _HERE.parent.parent  # python/qxtools -> repository root
    for build in ("build", "build-release"):
        found.append(repo / build / _LIBNAME)
    return found


def _load() -> ctypes.CDLL:
    tried = []
    for path in _candidates():
        tried.append(str(path))
        if path.is_file():
            return ctypes.CDLL(str(path))
    raise ImportError(
        "qxtools: libqxtools.so not found; looked in: " + ", ".join(tried)
        + " (set QXTOOLS_LIBRARY to the library's path)")


lib = _load()

lib.QxTranslateReturnValue.restype = ctypes.c_char_p
lib.QxTranslateReturnValue.argtypes = [ctypes.c_int]

SUCCESS = 4
VALUE_ADJUSTED = 9


def translate(code: int) -> str:
    """Text of a library return code."""
    return lib.QxTranslateReturnValue(int(code)).decode()


def check(code: int, what: str = "") -> int:
    """Raises the QxError subclass of a failure code; returns success and "Value adjusted"."""
    if code not in (SUCCESS, VALUE_ADJUSTED):
        raise_for_code(int(code), translate(code), what)
    return code
