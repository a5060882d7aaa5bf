# SPDX-License-Identifier: MIT
"""Mass calibration: the laws between sample index and mass, their fit, and the brute-force
calibration of a raw spectrum."""
from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import Any, Sequence

import numpy as np

from . import _lib
from ._lib import P_double, P_int, c_double, c_int, check, lib

_lib.declare("QxTof2Mass", c_double, c_int, P_double, c_double)
_lib.declare("QxMass2Tof", c_double, c_int, P_double, c_double)
_lib.declare("QxMassCalibrate", c_int, c_int, c_int, P_double, P_double, P_double, P_int,
             P_double, P_double, P_double)
_lib.declare("QxMassCalibErrors", c_int, c_int, P_double, P_double, P_double, P_int, P_double,
             P_double, P_double)
_lib.declare("QxGetMassCalibInfo", c_int, c_int, ctypes.c_char_p, P_int)
_lib.declare("QxBruteForceCalibrate", c_int, c_int, P_double, c_int, c_int, c_int, c_int,
             c_double, P_double, P_double)


def mode_info(mode: int) -> tuple[str, int]:
    """The law of a calibration mode (e.g. "i = p1*sqrt(m) + p2") and its parameter count.

    Raises QxOutOfBounds for a mode outside 0..5.
    """
    mode = _lib.integer(mode, "mode")
    text = ctypes.create_string_buffer(64)
    count = c_int(0)
    with _lib.CALIBRATION_LOCK:
        check(lib.QxGetMassCalibInfo(int(mode), text, ctypes.byref(count)),
              f"calibration mode {mode}", reason="the mode is not one of 0..5")
    return text.value.decode(), count.value


@dataclass(frozen=True)
class CalibrationErrors:
    """Standard errors of a calibration's parameters, its reduced chi-square (squared
    samples) and the RMS mass residual in ppm (the names of `qx calibrate --json`)."""
    params_std_err: np.ndarray
    reduced_chi2: float
    rms_ppm: float


def _points(masses: Any, samples: Any, weights: Any | None) -> tuple:
    """Calibration points: positive finite masses, finite sample indices, weights >= 0."""
    m = _lib.as_array(masses, "masses")
    t = _lib.as_array(samples, "samples")
    _lib.same_length("masses", m, "samples", t)
    if np.any(~(m > 0)) or not np.all(np.isfinite(m)):
        raise ValueError("masses: every mass must be positive and finite")
    _lib.all_finite(t, "samples")
    w = None
    if weights is not None:
        w = _lib.as_array(weights, "weights")
        _lib.same_length("masses", m, "weights", w)
        _lib.all_finite(w, "weights", minimum=0)
    return m, t, w


class Calibration:
    """A calibration law (mode 0..5) with its parameters p1, p2, ...

    The library holds one current calibration model; every method of every Calibration loads
    its own mode and parameters into it under the calibration lock, so several objects can be
    used side by side and from several threads.

    >>> cal = Calibration(0, [1000.0, 0.0])
    >>> float(cal.tof_to_mass(2000.0))
    4.0
    """

    def __init__(self, mode: int = 0, params: Sequence[float] | None = None):
        self.description, count = mode_info(mode)
        self.mode = int(mode)
        if params is None:
            self._params = np.zeros(count)
        else:
            self._params = _lib.all_finite(_lib.as_array(params, "params").copy(), "params")
            if self._params.size != count:
                raise ValueError(f"params: mode {mode} has {count} parameters, "
                                 f"got {self._params.size}")

    @property
    def params(self) -> np.ndarray:
        """The parameters p1, p2, ... (a copy)."""
        return self._params.copy()

    @params.setter
    def params(self, values: Sequence[float]) -> None:
        arr = _lib.all_finite(_lib.as_array(values, "params").copy(), "params")
        if arr.size != self._params.size:
            raise ValueError(f"params: mode {self.mode} has {self._params.size} parameters, "
                             f"got {arr.size}")
        self._params = arr

    def __repr__(self) -> str:
        return f"Calibration({self.mode}, {self._params.tolist()!r})"

    def tof_to_mass(self, samples: Any) -> float | np.ndarray:
        """Mass of sample indices (a number or an array of any shape)."""
        params = self._params
        p = _lib.ptr(params)
        with _lib.CALIBRATION_LOCK:
            return _lib.elementwise(lambda v: lib.QxTof2Mass(self.mode, p, v), samples)

    def mass_to_tof(self, masses: Any) -> float | np.ndarray:
        """Sample indices of masses (a number or an array of any shape)."""
        if np.any(np.asarray(masses, dtype=np.float64) < 0):
            raise ValueError("masses: must not be negative")
        params = self._params
        p = _lib.ptr(params)
        with _lib.CALIBRATION_LOCK:
            return _lib.elementwise(lambda v: lib.QxMass2Tof(self.mode, p, v), masses)

    def fit(self, masses: Any, samples: Any, weights: Any | None = None) -> "Calibration":
        """Fits the parameters to calibration points (masses and their sample indices).

        The fit starts from the parameters this object holds (mode 1 and the first stage of
        mode 3 use them; mode 0 with one point keeps p2). weights multiply the squared
        residuals. Raises QxError when the fit fails or has too few points; the parameters
        are then unchanged. Returns self.
        """
        m, t, w = _points(masses, samples, weights)
        out = np.zeros(self._params.size)
        count = c_int(out.size)
        start = self._params.copy()
        with _lib.CALIBRATION_LOCK:
            lib.QxTof2Mass(self.mode, _lib.ptr(start), 0.0)  # loads the start parameters
            check(lib.QxMassCalibrate(self.mode, m.size, _lib.ptr(m), _lib.ptr(t), _lib.ptr(w),
                                      ctypes.byref(count), _lib.ptr(out), None, None),
                  f"Calibration({self.mode}).fit",
                  reason="the points do not determine the law (too few, or equal masses)")
        self._params = out
        return self

    def errors(self, masses: Any, samples: Any,
               weights: Any | None = None) -> "CalibrationErrors":
        """Standard errors of this calibration's parameters against calibration points (as
        given to fit), the reduced chi-square in squared samples and the RMS of the relative
        mass residuals in ppm. In mode 4 only p2 + p5 is determined: one of them gets 0."""
        m, t, w = _points(masses, samples, weights)
        err = np.zeros(self._params.size)
        count = c_int(err.size)
        chi2, ppm = ctypes.c_double(), ctypes.c_double()
        params = self._params.copy()
        with _lib.CALIBRATION_LOCK:
            lib.QxTof2Mass(self.mode, _lib.ptr(params), 0.0)  # loads this calibration
            check(lib.QxMassCalibErrors(m.size, _lib.ptr(m), _lib.ptr(t), _lib.ptr(w),
                                        ctypes.byref(count), _lib.ptr(err), ctypes.byref(chi2),
                                        ctypes.byref(ppm)), f"Calibration({self.mode}).errors",
                  reason="too few points for the law's parameters")
        return CalibrationErrors(err, chi2.value, ppm.value)

    @classmethod
    def from_spectrum(cls, spectrum: Any, peaks: int | None = None, wide: bool = False,
                      start_delay: int = 0, blanking_time: int = 0,
                      sample_interval: float = 1.0) -> "Calibration":
        """Square-root-law calibration (mode 0) of a raw spectrum without calibration points.

        The `peaks` strongest peaks (2 .. len(spectrum) / 10; by default 10, or a tenth of
        the samples when fewer, as `qx peaks --autocal`) are moved as close to whole
        masses as a grid search of (p1, p2) can bring them; wide=True adds a wide grid.
        start_delay and blanking_time are in the unit of sample_interval (ns). Suits spectra
        of small ions; no measure of the fit quality is returned.
        """
        y = _lib.all_finite(_lib.as_array(spectrum, "spectrum"), "spectrum")
        peaks = max(2, min(10, y.size // 10)) if peaks is None else _lib.integer(peaks, "peaks")
        start_delay = _lib.integer(start_delay, "start_delay", minimum=0)
        blanking_time = _lib.integer(blanking_time, "blanking_time", minimum=0)
        interval = _lib.finite(sample_interval, "sample_interval", positive=True)
        p1, p2 = c_double(), c_double()
        check(lib.QxBruteForceCalibrate(y.size, _lib.ptr(y), peaks, 1 if wide else 0,
                                        start_delay, blanking_time, interval, ctypes.byref(p1),
                                        ctypes.byref(p2)), "Calibration.from_spectrum",
              reason=f"no calibration found: peaks must lie in 2 .. {y.size // 10} and the "
                     "spectrum must hold that many peaks after the blanking")
        return cls(0, [p1.value, p2.value])
