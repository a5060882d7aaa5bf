# SPDX-License-Identifier: MIT
"""Finding and loading libqxtools.so, the per-family locks and the plumbing every wrapper uses."""
from __future__ import annotations

import ctypes
import os
import pathlib
import threading
from typing import Any

import numpy as np

from .errors import raise_for_code

_HERE = pathlib.Path(__file__).resolve().parent
_LIBNAME = "libqxtools.so"


def _candidates() -> list[pathlib.Path]:
    found = []
    env = os.environ.get("QXTOOLS_LIBRARY")
    if env:
        found.append(pathlib.Path(env))
    found.append(_HERE / _LIBNAME)  # an installed copy next to the package
    repo = _HERE.parent.parent  # python/qxtools -> repository root, when run from the source
    if (repo / "include" / "qxtools.h").is_file():
        for build in ("build", "build-release"):
            found.append(repo / build / _LIBNAME)
    return found


def _load() -> ctypes.CDLL:
    tried = []
    for path in _candidates():
        tried.append(str(path))
        if path.is_file():
            return ctypes.CDLL(str(path))
    # Last, the system's search path (a copy installed by `make install` under a lib directory).
    tried.append(_LIBNAME + " on the loader's search path")
    try:
        return ctypes.CDLL(_LIBNAME)
    except OSError:
        pass
    raise ImportError(
        "qxtools: libqxtools.so not found; looked in: " + ", ".join(tried)
        + " (set QXTOOLS_LIBRARY to the library's path)")


lib = _load()
# The file the library was loaded from (the loader's own name when found on its search path).
path = lib._name

# The library's module-level state must not be used from two threads at once. One lock per
# family; re-entrant so that a wrapper may call another of its own family.
FRAME_LOCK = threading.RLock()        # the return-code text buffer
CALIBRATION_LOCK = threading.RLock()  # the current calibration model
MOLECULE_LOCK = threading.RLock()     # the last parsed molecule and its isotope pattern
DECOMPOSITION_LOCK = threading.RLock()  # the last mass decomposition
SINGLE_ION_LOCK = threading.RLock()   # the single-ion processor
RATE_LOCK = threading.RLock()         # the ion-rate fit's model tables
ENCIMS_LOCK = threading.RLock()       # the correlation engine

c_int = ctypes.c_int
c_double = ctypes.c_double
c_float = ctypes.c_float
c_char_p = ctypes.c_char_p
c_void_p = ctypes.c_void_p
P_int = ctypes.POINTER(ctypes.c_int)
P_double = ctypes.POINTER(ctypes.c_double)
P_float = ctypes.POINTER(ctypes.c_float)


def declare(name: str, restype: Any, *argtypes: Any) -> Any:
    """Sets the prototype of a library function and returns it."""
    fn = getattr(lib, name)
    fn.restype = restype
    fn.argtypes = list(argtypes)
    return fn


declare("QxTranslateReturnValue", c_char_p, c_int)

SUCCESS = 4
VALUE_ADJUSTED = 9


def translate(code: int) -> str:
    """Text of a library return code, for example translate(4) == "Success"."""
    with FRAME_LOCK:
        return lib.QxTranslateReturnValue(int(code)).decode()


declare("QxGetLastErrorText", c_int, c_char_p, P_int)


def error_text() -> str:
    """The library's text of the last refusal on the calling thread ("" when it gave none)."""
    n = ctypes.c_int(0)
    if lib.QxGetLastErrorText(None, ctypes.byref(n)) != VALUE_ADJUSTED or n.value <= 1:
        return ""
    buf = ctypes.create_string_buffer(n.value)
    if lib.QxGetLastErrorText(buf, ctypes.byref(n)) != SUCCESS:
        return ""
    return buf.value.decode("utf-8", "replace")


def check(code: int, what: str = "", detailed: bool = True, reason: str = "") -> int:
    """Raises the QxError subclass of a failure code; returns success and "Value adjusted".

    Called right after the failing call (every exported call clears the library's text on
    entry), the error's text is the library's own text of the refusal when it gave one, else
    `reason` (what the caller knows a refusal of this call means), else the text of the code.
    detailed=False skips the library's text, for a check that does not follow its call.
    """
    if code not in (SUCCESS, VALUE_ADJUSTED):
        text = error_text() if detailed else ""
        raise_for_code(int(code), text or reason or translate(code), what)
    return code


def finite(value: Any, name: str, *, minimum: float | None = None,
           positive: bool = False) -> float:
    """A real number that is finite (and >= minimum, or > 0 with positive), else ValueError."""
    try:
        v = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{name}: expected a number, got {value!r}") from None
    if v != v or v in (float("inf"), float("-inf")):
        raise ValueError(f"{name}: must be finite, got {v}")
    if positive and not v > 0:
        raise ValueError(f"{name}: must be positive, got {v}")
    if minimum is not None and v < minimum:
        raise ValueError(f"{name}: must be at least {minimum:g}, got {v:g}")
    return v


def integer(value: Any, name: str, minimum: int | None = None) -> int:
    """A whole number (bool excluded), at least `minimum`, else ValueError."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        if not (isinstance(value, (float, np.floating)) and float(value).is_integer()):
            raise ValueError(f"{name}: expected a whole number, got {value!r}")
    v = int(value)
    if minimum is not None and v < minimum:
        raise ValueError(f"{name}: must be at least {minimum}, got {v}")
    return v


def all_finite(arr: np.ndarray, name: str, minimum: float | None = None) -> np.ndarray:
    """arr when every value is finite (and >= minimum), else ValueError."""
    if not np.all(np.isfinite(arr)):
        raise ValueError(f"{name}: every value must be finite")
    if minimum is not None and arr.size and float(arr.min()) < minimum:
        raise ValueError(f"{name}: values must be at least {minimum:g}, got {float(arr.min()):g}")
    return arr


# ---- numpy arrays in and out --------------------------------------------------------------

def as_array(values: Any, name: str, dtype: Any = np.float64, ndim: int = 1,
             min_size: int = 0) -> np.ndarray:
    """A C-contiguous array of `dtype` with `ndim` dimensions (copied when it is not one yet).

    Raises ValueError for another number of dimensions, fewer than `min_size` elements along
    the last axis, or values that are not real numbers.
    """
    arr = np.asarray(values)
    if arr.ndim != ndim:
        raise ValueError(f"{name}: expected a {ndim}-D array, got shape {arr.shape}")
    if arr.dtype.kind not in "biuf":
        raise ValueError(f"{name}: expected real numbers, got dtype {arr.dtype}")
    if ndim > 0 and arr.shape[-1] < min_size:
        raise ValueError(f"{name}: needs at least {min_size} values, got {arr.shape[-1]}")
    return np.ascontiguousarray(arr, dtype=dtype)


def same_length(name_a: str, a: np.ndarray, name_b: str, b: np.ndarray) -> None:
    if a.shape != b.shape:
        raise ValueError(f"{name_a} and {name_b} differ in shape: {a.shape} and {b.shape}")


def ptr(arr: np.ndarray | None, ctype: Any = c_double) -> Any:
    """The data pointer of a contiguous array, or None (NULL)."""
    if arr is None:
        return None
    return arr.ctypes.data_as(ctypes.POINTER(ctype))


def encode_text(text: str, name: str) -> bytes:
    """A Python text as the zero-terminated bytes the library reads."""
    if not isinstance(text, str):
        raise TypeError(f"{name}: expected str, got {type(text).__name__}")
    raw = text.encode("utf-8")
    if b"\0" in raw:
        raise ValueError(f"{name}: must not contain a NUL character")
    return raw


def elementwise(fn: Any, values: Any) -> float | np.ndarray:
    """Applies a scalar library function over a number or an array of any shape (float64 out)."""
    arr = np.asarray(values, dtype=np.float64)
    if arr.ndim == 0:
        return float(fn(float(arr)))
    flat = arr.ravel()
    out = np.empty(flat.size, dtype=np.float64)
    for i, v in enumerate(flat.tolist()):
        out[i] = fn(v)
    return out.reshape(arr.shape)
