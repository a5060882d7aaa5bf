# SPDX-License-Identifier: MIT
"""Image data from 2-D arrays through palettes, and the integration of spectra over mass windows.

The image functions keep no state and run without a lock; integrate() converts its windows
through the current calibration and holds the calibration lock.
"""
from __future__ import annotations

import ctypes
from typing import Any, Sequence

import numpy as np

from . import _lib
from ._lib import P_double, P_float, c_double, c_float, c_int, c_void_p, check, lib
from .calibration import Calibration

P_uchar = ctypes.POINTER(ctypes.c_ubyte)
_lib.declare("QxGenerateImageData", c_int, c_int, c_int, P_float, c_int, P_uchar, P_uchar,
             P_float, P_float, P_uchar, P_uchar)
_lib.declare("QxImageValue2PaletteOffset", ctypes.c_ubyte, c_double, c_double, c_double,
             c_double)
_lib.declare("QxImagePaletteOffset2Value", c_double, ctypes.c_ubyte, c_double, c_double,
             c_double)
_lib.declare("QxImageGetPaletteRGB", c_int, c_int, ctypes.c_ubyte, ctypes.c_ubyte,
             ctypes.c_bool, P_uchar)
_lib.declare("QxIntegrateTofSpectra", c_int, ctypes.POINTER(c_void_p), c_int, c_int, c_int,
             P_double, c_int, c_float, c_void_p, ctypes.POINTER(c_void_p), c_int, c_void_p)

PALETTES = {"grey": 0, "gray": 0, "hue": 1, "ramp2": 2, "ramp3": 3, "ramp4": 4, "jet": 5,
            "hot": 6}


def _palette(palette: int | str) -> int:
    if isinstance(palette, str):
        try:
            return PALETTES[palette.lower()]
        except KeyError:
            raise ValueError(f"palette: {palette!r} is not one of {sorted(PALETTES)}") from None
    if not 0 <= int(palette) <= 6:
        raise ValueError(f"palette: {palette} is outside 0..6")
    return int(palette)


def palette_rgb(palette: int | str = "grey", offset: int = 0, invert: bool = False) -> np.ndarray:
    """The 256 entries of a palette as a (256, 3) uint8 array of red, green, blue."""
    p = _palette(palette)
    out = np.empty((256, 3), dtype=np.uint8)
    bgr = (ctypes.c_ubyte * 3)()
    for i in range(256):
        check(lib.QxImageGetPaletteRGB(p, i, int(offset) & 255, bool(invert), bgr), "palette_rgb")
        out[i] = bgr[2], bgr[1], bgr[0]
    return out


def _range(minimum: float, maximum: float, gamma: float) -> None:
    lo, hi = _lib.finite(minimum, "minimum"), _lib.finite(maximum, "maximum")
    if lo > hi:
        raise ValueError(f"minimum {lo:g} is above maximum {hi:g}")
    _lib.finite(gamma, "gamma", positive=True)


def value_to_index(values: Any, minimum: float, maximum: float,
                   gamma: float = 1.0) -> int | np.ndarray:
    """Palette index (0..255) of values within [minimum, maximum] (NaN gives 0)."""
    _range(minimum, maximum, gamma)
    arr = np.asarray(values, dtype=np.float64)
    fn = lib.QxImageValue2PaletteOffset
    out = np.array([fn(v, minimum, maximum, gamma) for v in arr.ravel().tolist()],
                   dtype=np.uint8).reshape(arr.shape)
    return int(out) if arr.ndim == 0 else out


def index_to_value(indices: Any, minimum: float, maximum: float,
                   gamma: float = 1.0) -> float | np.ndarray:
    """The value of palette indices, the inverse of value_to_index to within one step."""
    _range(minimum, maximum, gamma)
    return _lib.elementwise(lambda i: lib.QxImagePaletteOffset2Value(int(i), minimum, maximum,
                                                                     gamma), indices)


def _colour(c: Sequence[int] | None, channels: int, name: str) -> list[int] | None:
    if c is None:
        return None
    vals = [int(v) for v in c]
    if len(vals) != channels or not all(0 <= v <= 255 for v in vals):
        raise ValueError(f"{name}: expected {channels} values in 0..255")
    return vals


def image(data: Any, palette: int | str = "grey", *, range: tuple[float, float] | Any = None,
          gamma: float | Sequence[float] = 1.0, offset: int | Sequence[int] = 0,
          invert: bool | Sequence[bool] = False, below: Sequence[int] | None = None,
          above: Sequence[int] | None = None, invalid: Sequence[int] | None = None) -> np.ndarray:
    """Pixels of 2-D data.

    data: (H, W) values shown through `palette` (0..6 or "grey", "hue", "ramp2".."ramp4",
        "jet", "hot"), giving an (H, W, 3) uint8 array of red, green, blue; or (3, H, W)
        planes red, green, blue put straight into the channels (palette ignored), giving
        (H, W, 3); or (4, H, W) planes alpha, red, green, blue, giving (H, W, 4) red, green,
        blue, alpha.
    range: (minimum, maximum) of the shown values (per plane: an array (planes, 2)); default
        each plane's smallest and largest value, NaN skipped.
    gamma, offset (added to the colour index), invert: one value, or one per plane.
    below, above, invalid: colours (red, green, blue; alpha first for four planes) for values
        below or above the range and for NaN; defaults black, white and grey (black for planes).
    """
    arr = np.asarray(data)
    if arr.ndim == 2:
        planes, mode = 1, _palette(palette)
    elif arr.ndim == 3 and arr.shape[0] in (3, 4):
        planes, mode = arr.shape[0], -1 if arr.shape[0] == 3 else -2
    else:
        raise ValueError(f"data: expected (H, W), (3, H, W) or (4, H, W), got shape {arr.shape}")
    vals = _lib.as_array(arr, "data", np.float32, arr.ndim)
    h, w = vals.shape[-2:]
    per = max(planes, 1)

    def per_plane(v: Any, dtype: Any, name: str) -> np.ndarray:
        a = np.array(v, dtype=dtype).ravel()
        if a.size == 1:
            a = np.repeat(a, per)
        if a.size != per:
            raise ValueError(f"{name}: expected one value or {per}")
        return np.ascontiguousarray(a)

    offs = per_plane(np.asarray(offset) % 256, np.uint8, "offset")
    inv = per_plane(invert, np.uint8, "invert")
    gam = per_plane(gamma, np.float32, "gamma")
    if np.any(~(gam > 0)):
        raise ValueError("gamma: must be positive")
    rng = None
    if range is not None:
        rng = np.ascontiguousarray(np.array(range, dtype=np.float32).reshape(-1))
        if rng.size != 2 * per:
            raise ValueError(f"range: expected {per} (minimum, maximum) pairs")
    channels = 4 if mode == -2 else 3
    special = None
    colours = [_colour(c, channels, n) for c, n in ((below, "below"), (above, "above"),
                                                    (invalid, "invalid"))]
    if any(c is not None for c in colours):
        defaults = [[0] * channels, [255] * channels, [127 if mode >= 0 else 0] * channels]
        special = np.array([c if c is not None else d for c, d in zip(colours, defaults)],
                           dtype=np.uint8).ravel()
    pixels = np.empty((h, w, channels), dtype=np.uint8)
    check(lib.QxGenerateImageData(w, h, _lib.ptr(vals, c_float), mode,
                                  _lib.ptr(offs, ctypes.c_ubyte), _lib.ptr(inv, ctypes.c_ubyte),
                                  _lib.ptr(rng, c_float), _lib.ptr(gam, c_float),
                                  _lib.ptr(special, ctypes.c_ubyte),
                                  _lib.ptr(pixels, ctypes.c_ubyte)), "image")
    # The library stores blue, green, red (and alpha last): reorder to red, green, blue.
    order = [2, 1, 0] if channels == 3 else [2, 1, 0, 3]
    return np.ascontiguousarray(pixels[..., order])


# The library's 76-byte mass window record: only the two limits are read.
_WINDOW = np.dtype([("reserved", "V68"), ("lo", "<f4"), ("hi", "<f4")])


def integrate(spectra: Any, windows: Any, calibration: Calibration, fractional: bool = False,
              scale: float = 1.0) -> np.ndarray:
    """Sums spectra over mass windows.

    spectra: (spectra, samples) or one spectrum (samples,), used in single precision.
    windows: (k, 2) mass limits (lo, hi), either order.
    calibration: the Calibration turning masses into sample positions.
    fractional: sum with fractional window edges instead of edges rounded to whole samples.
    Returns float32 sums of shape (spectra, k), or (k,) for one spectrum.
    """
    one = np.ndim(spectra) == 1
    s = _lib.as_array(spectra, "spectra", np.float32, 1 if one else 2, min_size=1)
    if one:
        s = s.reshape(1, -1)
    win = np.asarray(windows, dtype=np.float64)
    if win.ndim != 2 or win.shape[1] != 2 or win.shape[0] < 1:
        raise ValueError(f"windows: expected (k, 2) mass limits, got shape {win.shape}")
    if not np.all(np.isfinite(win)) or np.any(win < 0):
        raise ValueError("windows: mass limits must be finite and not negative")
    scale = _lib.finite(scale, "scale")
    if not isinstance(calibration, Calibration):
        raise TypeError("calibration: expected a qxtools.Calibration")
    records = np.zeros(win.shape[0], dtype=_WINDOW)
    records["lo"], records["hi"] = win[:, 0], win[:, 1]
    out = np.zeros((s.shape[0], win.shape[0]), dtype=np.float32)
    rows = (c_void_p * s.shape[0])(*[s[i].ctypes.data for i in np.arange(s.shape[0])])
    res = (c_void_p * s.shape[0])(*[out[i].ctypes.data for i in np.arange(s.shape[0])])
    p = calibration.params
    with _lib.CALIBRATION_LOCK:
        check(lib.QxIntegrateTofSpectra(rows, s.shape[1], s.shape[0], calibration.mode,
                                        _lib.ptr(p), records.size, float(scale),
                                        records.ctypes.data, res, 1 if fractional else 0, None),
              "integrate")
    return out[0] if one else out
