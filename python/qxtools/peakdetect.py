"""Peak detection in a spectrum (QxFindPeaks): baseline, noise and the peaks standing above them.

Keeps no state in the library and runs without a lock.
"""
from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import Any

import numpy as np

from . import _lib
from ._lib import P_double, P_float, P_int, c_double, c_int, check, lib


class _FoundPeak(ctypes.Structure):
    _fields_ = [("apex", ctypes.c_int32), ("overlaps", ctypes.c_int32),
                ("centre", c_double), ("height", c_double), ("baseline", c_double),
                ("left", c_double), ("right", c_double), ("fwhm", c_double),
                ("area", c_double), ("snr", c_double)]


_P_peak = ctypes.POINTER(_FoundPeak)
_lib.declare("QxFindPeaks", c_int, c_int, P_double, c_double, c_int, c_int, c_int, _P_peak,
             P_int, P_double)
_lib.declare("QxFindPeaksFloat", c_int, c_int, P_float, c_double, c_int, c_int, c_int, _P_peak,
             P_int, P_double)


@dataclass(frozen=True)
class FoundPeak:
    """One detected peak; positions in fractional sample indices."""
    apex: int
    centre: float
    height: float
    baseline: float
    left: float
    right: float
    fwhm: float
    area: float
    snr: float
    overlaps: bool


def find_peaks(spectrum: Any, threshold: float = 5.0, min_width: int = 2, min_distance: int = 1,
               baseline_window: int = 512) -> tuple[list[FoundPeak], float]:
    """Peaks of a 1-D spectrum at least `threshold` noise units above the baseline that stay
    above half their height for `min_width` samples. Returns the peaks and the noise estimate.
    float32 input is read as it is, anything else as float64."""
    arr = np.asarray(spectrum)
    single = arr.dtype == np.float32
    y = _lib.as_array(arr, "spectrum", np.float32 if single else np.float64, min_size=3)
    fn = lib.QxFindPeaksFloat if single else lib.QxFindPeaks
    data = _lib.ptr(y, ctypes.c_float if single else c_double)
    capacity = 256
    noise = c_double(0.0)
    while True:
        buf = (_FoundPeak * capacity)()
        count = c_int(capacity)
        rv = fn(c_int(y.size), data, threshold, min_width, min_distance, baseline_window, buf,
                ctypes.byref(count), ctypes.byref(noise))
        check(rv, "find_peaks")
        if count.value <= capacity:
            break
        capacity = count.value
    peaks = [FoundPeak(p.apex, p.centre, p.height, p.baseline, p.left, p.right, p.fwhm, p.area,
                       p.snr, bool(p.overlaps)) for p in buf[:count.value]]
    return peaks, noise.value
