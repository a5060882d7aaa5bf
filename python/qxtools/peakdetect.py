# SPDX-License-Identifier: MIT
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
    above half their height for `min_width` samples; of two apexes closer than `min_distance`
    samples the lower one goes; the baseline is the median of blocks of `baseline_window`
    samples. The defaults are the library's (and `qx peaks`'s). Returns the peaks, in
    ascending apex order, and the noise estimate. float32 input is read as it is, anything
    else as float64. Raises QxError for a spectrum holding values that are not finite.
    """
    arr = np.asarray(spectrum)
    single = arr.dtype == np.float32
    y = _lib.as_array(arr, "spectrum", np.float32 if single else np.float64, min_size=3)
    if y.size > 2**31 - 1:
        raise ValueError("spectrum: more than 2**31 - 1 samples")
    thr = _lib.finite(threshold, "threshold", positive=True)
    width = _lib.integer(min_width, "min_width", minimum=1)
    distance = _lib.integer(min_distance, "min_distance", minimum=1)
    window = _lib.integer(baseline_window, "baseline_window", minimum=1)
    fn = lib.QxFindPeaksFloat if single else lib.QxFindPeaks
    data = _lib.ptr(y, ctypes.c_float if single else c_double)
    noise = c_double(0.0)
    count = c_int(0)
    check(fn(c_int(y.size), data, thr, width, distance, window, None, ctypes.byref(count),
             ctypes.byref(noise)), "find_peaks", reason="the spectrum holds values that are "
          "not finite")
    buf = (_FoundPeak * max(count.value, 1))()
    if count.value:
        check(fn(c_int(y.size), data, thr, width, distance, window, buf, ctypes.byref(count),
                 ctypes.byref(noise)), "find_peaks")
    peaks = [FoundPeak(p.apex, p.centre, p.height, p.baseline, p.left, p.right, p.fwhm, p.area,
                       p.snr, bool(p.overlaps)) for p in buf[:count.value]]
    return peaks, noise.value
