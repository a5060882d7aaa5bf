# SPDX-License-Identifier: MIT
"""Single-ion signal processing: event histograms of raw waveforms per mass window, and the
pulse-height and ion-rate fits."""
from __future__ import annotations

import ctypes
import math
from dataclasses import dataclass
from typing import Any, Mapping, Sequence

import numpy as np

from . import _lib
from ._lib import P_double, P_float, P_int, c_char_p, c_double, c_int, check, lib
from .calibration import Calibration

P_uint = ctypes.POINTER(ctypes.c_uint32)
_lib.declare("QxSiInitializeHistograms", c_int, c_int, P_double, P_double, P_int)
_lib.declare("QxSiSetProcessingOptions", c_int, c_char_p, c_double, c_int)
_lib.declare("QxSiResetHistograms", c_int)
_lib.declare("QxSiCleanup", c_int)
_lib.declare("QxSiProcessSpectrum", c_int, P_float, c_int, c_int, P_float, P_float)
for _name in ("QxSiGetHistogram", "QxSiGetHistogramAmp"):
    _lib.declare(_name, c_int, c_int, P_float, P_uint, P_uint, P_uint, P_double)
for _name in ("QxSiGetSumHistogram", "QxSiGetSumHistogramAmp"):
    _lib.declare(_name, c_int, c_int, P_float, P_uint, P_uint, P_uint, P_double, c_double,
                 c_double, c_double, c_double)
_lib.declare("QxSiFitPhd", c_int, c_int, P_double, P_double, P_double, P_double, P_double)
_lib.declare("QxSiEvalPhd", c_double, P_double, c_double)
_lib.declare("QxSiFitPhdErrors", c_int, c_int, P_double, P_double, P_double, P_double, P_double,
             P_double, P_double)
_lib.declare("QxSiIonRate", c_int, c_int, P_double, P_double, ctypes.c_uint, P_double, P_double,
             P_double, P_int, P_double)
_lib.declare("QxSiFitRateFromPhd", c_int, c_int, P_double, P_double, P_double, P_double,
             P_double, P_int, ctypes.POINTER(P_double))

# Lock order: the single-ion lock before the calibration lock, everywhere.
_LOCKS = (_lib.SINGLE_ION_LOCK, _lib.CALIBRATION_LOCK)


class _Both:
    def __enter__(self) -> None:
        for lock in _LOCKS:
            lock.acquire()

    def __exit__(self, *exc: Any) -> None:
        for lock in reversed(_LOCKS):
            lock.release()


@dataclass(frozen=True)
class Histogram:
    """A histogram read out in physical units: bin values (ascending; the integrated signal
    in sample units times the sample interval, the amplitude in sample units) and their
    counts, the number of waveforms processed for its spectrum type since the last reset and
    the count-weighted mean."""
    values: np.ndarray
    counts: np.ndarray
    spectra: int
    mean: float


class SingleIonProcessor:
    """The library's single-ion processor, as a context manager.

    windows: (lo_mass, hi_mass) pairs, one histogram each; spec_types: the spectrum type of
    each (default all 0). Every window needs finite limits with 0 <= lo <= hi (others raise
    ValueError: the library would drop them and renumber the rest). options: processing
    options set for all types ({"NbrBits": 8, "FullScale": 500.0, ...}); calibration: the
    Calibration that
    turns the windows into sample ranges (default mode 0 with p = (1000, 0)).

    Only one processor can exist at a time; leaving the `with` block (also by an exception)
    or close() releases it. All its calls hold the single-ion lock and, where they convert
    masses, the calibration lock.

        with SingleIonProcessor([(17.5, 18.5)], options={"Threshold": 8}) as sip:
            sip.process(waveforms)
            h = sip.histogram(0)
    """

    def __init__(self, windows: Any, spec_types: Sequence[int] | None = None, *,
                 options: Mapping[str, float] | None = None,
                 calibration: Calibration | None = None):
        w = np.asarray(windows, dtype=np.float64)
        if w.ndim != 2 or w.shape[1] != 2:
            raise ValueError(f"windows: expected (n, 2) mass limits, got shape {w.shape}")
        if not (np.all(np.isfinite(w)) and np.all(w[:, 0] >= 0) and np.all(w[:, 0] <= w[:, 1])):
            raise ValueError("windows: every window needs finite limits with 0 <= lo <= hi")
        lo, hi = np.ascontiguousarray(w[:, 0]), np.ascontiguousarray(w[:, 1])
        types = None
        if spec_types is not None:
            types = np.ascontiguousarray(spec_types, dtype=np.intc)
            if types.shape != (w.shape[0],):
                raise ValueError(f"spec_types: expected {w.shape[0]} values, got shape "
                                 f"{types.shape}")
            if np.any(types < 0):
                raise ValueError("spec_types: spectrum types must not be negative")
        self._open = False
        with _lib.SINGLE_ION_LOCK:
            check(lib.QxSiInitializeHistograms(w.shape[0], _lib.ptr(lo), _lib.ptr(hi),
                                               _lib.ptr(types, c_int)),
                  "SingleIonProcessor (only one can be open at a time; spectrum types must "
                  "not be negative)")
            self._open = True
        try:
            if calibration is not None:
                self.set_calibration(calibration)
            for key, value in (options or {}).items():
                self.set_option(key, value)
        except BaseException:
            self.close()
            raise

    def __enter__(self) -> "SingleIonProcessor":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        # A processor that was never closed would block every later one.
        if getattr(self, "_open", False):
            try:
                self.close()
            except Exception:
                pass

    def close(self) -> None:
        """Releases the processor; calling it again does nothing."""
        with _lib.SINGLE_ION_LOCK:
            if getattr(self, "_open", False):
                self._open = False
                check(lib.QxSiCleanup(), "SingleIonProcessor.close")

    @property
    def closed(self) -> bool:
        return not self._open

    def _need_open(self) -> None:
        if not self._open:
            raise ValueError("the single-ion processor is closed")

    def set_option(self, key: str, value: float, spec_type: int = -1) -> None:
        """Sets one processing option for one spectrum type, or for all with -1.

        Raises QxInvalidValue for an unknown key or value, or a type without histograms.
        """
        raw = _lib.encode_text(key, "key")
        value = _lib.finite(value, f"option {key}")
        spec_type = _lib.integer(spec_type, "spec_type")
        with _Both():
            self._need_open()
            check(lib.QxSiSetProcessingOptions(raw, value, spec_type),
                  f"set_option({key!r}, {value!r}, {spec_type})",
                  reason=f"{key!r} is not a processing option, {value!r} is not a value it "
                         f"takes, or spectrum type {spec_type} has no histograms")

    def set_calibration(self, calibration: Calibration, spec_type: int = -1) -> None:
        """Sets the calibration mode and its parameters of one spectrum type, or of all."""
        self.set_option("MassCalibMode", calibration.mode, spec_type)
        for k, p in enumerate(calibration.params, start=1):
            self.set_option(f"MassCalibParam{k}", float(p), spec_type)

    def process(self, waveforms: Any, spec_type: int = 0) -> tuple[Any, Any]:
        """Counts the events of waveforms into the histograms of `spec_type`.

        waveforms: (n, samples) or one waveform (samples,), in the unit of "FullScale";
        used as float32 (other dtypes and non-contiguous arrays are copied).
        Returns the baselines and thresholds used, per waveform (numbers for one waveform).
        Raises QxOutOfBounds for a spectrum type without histograms.
        """
        one = np.ndim(waveforms) == 1
        wf = _lib.as_array(waveforms, "waveforms", np.float32, 1 if one else 2)
        rows = wf.reshape(1, -1) if one else wf
        base = np.zeros(rows.shape[0], dtype=np.float32)
        thr = np.zeros(rows.shape[0], dtype=np.float32)
        b, t = ctypes.c_float(), ctypes.c_float()
        with _Both():
            self._need_open()
            for i in range(rows.shape[0]):
                check(lib.QxSiProcessSpectrum(_lib.ptr(rows[i], ctypes.c_float), rows.shape[1],
                                              int(spec_type), ctypes.byref(b), ctypes.byref(t)),
                      f"process (spectrum type {spec_type})",
                      reason=f"spectrum type {spec_type} has no histograms")
                base[i], thr[i] = b.value, t.value
        if one:
            return float(base[0]), float(thr[0])
        return base, thr

    def reset(self) -> None:
        """Empties every histogram and the waveform counters; options stay."""
        with _lib.SINGLE_ION_LOCK:
            self._need_open()
            check(lib.QxSiResetHistograms(), "reset")

    def _read(self, fn: Any, what: str, first: int, *extra: float) -> Histogram:
        # First the bin count (no arrays, a capacity no histogram reaches), then the bins.
        n = ctypes.c_uint32(0xFFFFFFFF)
        spectra = ctypes.c_uint32(0)
        mean = c_double(math.nan)
        with _lib.SINGLE_ION_LOCK:
            self._need_open()
            check(fn(first, None, None, ctypes.byref(n), None, None, *extra), what,
                  reason="no such histogram")
            values = np.zeros(n.value, dtype=np.float32)
            counts = np.zeros(n.value, dtype=np.uint32)
            check(fn(first, _lib.ptr(values, ctypes.c_float), _lib.ptr(counts, ctypes.c_uint32),
                     ctypes.byref(n), ctypes.byref(spectra), ctypes.byref(mean), *extra), what,
                  reason="no such histogram")
        return Histogram(values, counts, spectra.value, mean.value)

    def histogram(self, index: int, amplitude: bool = False) -> Histogram:
        """Histogram `index` of the integrated event signal (amplitude=True: of the event
        amplitude). Raises QxError for an index without a histogram."""
        fn = lib.QxSiGetHistogramAmp if amplitude else lib.QxSiGetHistogram
        return self._read(fn, f"histogram({index})", int(index))

    def sum_histogram(self, spec_type: int = 0,
                      mass_range: tuple[float, float] = (-math.inf, math.inf),
                      rate_range: tuple[float, float] = (-math.inf, math.inf),
                      amplitude: bool = False) -> Histogram:
        """Sum of the histograms of a spectrum type whose window centre and event rate
        (waveforms with an event / waveforms processed) lie strictly inside the given ranges
        (default: all). The mean of an empty sum is NaN."""
        fn = lib.QxSiGetSumHistogramAmp if amplitude else lib.QxSiGetSumHistogram
        return self._read(fn, f"sum_histogram({spec_type})", int(spec_type),
                          float(mass_range[0]), float(mass_range[1]), float(rate_range[0]),
                          float(rate_range[1]))


def _histogram(intensity: Any, counts: Any) -> tuple[np.ndarray, np.ndarray]:
    """Bins and their counts (all finite) of a pulse-height histogram."""
    x = _lib.all_finite(_lib.as_array(intensity, "intensity", min_size=1), "intensity")
    y = _lib.as_array(counts, "counts")
    _lib.same_length("intensity", x, "counts", y)
    _lib.all_finite(y, "counts")
    return x, y


@dataclass(frozen=True)
class PulseHeightFit:
    """Shifted log-normal pulse-height function: p = (area, width of the logarithm, median,
    offset), with its peak position and full width at half maximum (the names of
    `qx singleion --json`). Callable."""
    params: np.ndarray
    peak: float
    fwhm: float

    def __call__(self, x: Any) -> float | np.ndarray:
        p = np.ascontiguousarray(self.params, dtype=np.float64)
        pp = _lib.ptr(p)
        return _lib.elementwise(lambda v: lib.QxSiEvalPhd(pp, v), x)


def fit_phd(intensity: Any, counts: Any) -> PulseHeightFit:
    """Fits the pulse-height function to a histogram (pulse heights and their counts).

    Runs without a lock. Raises QxError when the gating peak fit or the fit fails.
    """
    x, y = _histogram(intensity, counts)
    fwhm, pos = c_double(), c_double()
    p = np.zeros(4)
    check(lib.QxSiFitPhd(x.size, _lib.ptr(x), _lib.ptr(y), ctypes.byref(fwhm),
                         ctypes.byref(pos), _lib.ptr(p)), "fit_phd",
          reason="the histogram has no single-ion peak the fit converges on")
    return PulseHeightFit(p, pos.value, fwhm.value)


@dataclass(frozen=True)
class PulseHeightErrors:
    """A pulse-height fit with the standard errors of its four parameters and the reduced
    chi-square (squared counts)."""
    fit: PulseHeightFit
    errors: np.ndarray
    reduced_chi2: float


def fit_phd_with_errors(intensity: Any, counts: Any) -> PulseHeightErrors:
    """fit_phd with standard errors from the Jacobian at the result. Runs without a lock."""
    x, y = _histogram(intensity, counts)
    fwhm, pos, chi2 = c_double(), c_double(), c_double()
    p, err = np.zeros(4), np.zeros(4)
    check(lib.QxSiFitPhdErrors(x.size, _lib.ptr(x), _lib.ptr(y), ctypes.byref(fwhm),
                               ctypes.byref(pos), _lib.ptr(p), _lib.ptr(err),
                               ctypes.byref(chi2)), "fit_phd_with_errors",
          reason="the histogram has no single-ion peak the fit converges on")
    return PulseHeightErrors(PulseHeightFit(p, pos.value, fwhm.value), err, chi2.value)


@dataclass(frozen=True)
class IonRate:
    """Ion rate per extraction with its standard error (the names of `qx singleion --json`);
    rate_method "counted" (the
    Poisson-corrected share of extractions with an event, below 0.4 events per extraction)
    or "fit" (the Poisson-mixture fit, whose curve is in fitted; None when counted)."""
    rate: float
    rate_std_err: float
    rate_method: str
    fitted: np.ndarray | None


def ion_rate(intensity: Any, counts: Any, extractions: int,
             phd: PulseHeightFit | Sequence[float]) -> IonRate:
    """The ion rate of one window's pulse-height histogram recorded over `extractions`
    extractions, by the library's rule: counted below 0.4 events per extraction, fitted
    from there on. Runs under the rate fit's lock. Raises QxError when refused."""
    x, y = _histogram(intensity, counts)
    p = _lib.as_array(phd.params if isinstance(phd, PulseHeightFit) else phd, "phd").copy()
    if p.size != 4:
        raise ValueError(f"phd: expected four parameters, got {p.size}")
    if int(extractions) < 0:
        raise ValueError(f"extractions: expected a count >= 0, got {extractions}")
    rate, err, method = c_double(), c_double(), c_int()
    fitted = np.zeros(x.size)
    with _lib.RATE_LOCK:
        check(lib.QxSiIonRate(x.size, _lib.ptr(x), _lib.ptr(y), int(extractions), _lib.ptr(p),
                              ctypes.byref(rate), ctypes.byref(err), ctypes.byref(method),
                              _lib.ptr(fitted)), "ion_rate",
              reason="the histogram is empty or the rate fit did not converge")
    fitted_by = method.value == 1
    return IonRate(rate.value, err.value, "fit" if fitted_by else "counted",
                   fitted if fitted_by else None)


@dataclass(frozen=True)
class RateFit:
    """Ion rate per waveform with the fitted counts at the measured points and the n-ion
    components (row k: k + 1 ions) that add up to them."""
    rate: float
    fitted: np.ndarray
    components: np.ndarray


def fit_rate(intensity: Any, counts: Any, phd: PulseHeightFit | Sequence[float]) -> RateFit:
    """Fits the Poisson ion rate to a measured pulse-height histogram, given the single-ion
    pulse-height function (a PulseHeightFit or its four parameters).

    Its model tables are shared inside the library, so it runs under a lock of its own.
    Raises QxError when the fit fails.
    """
    x, y = _histogram(intensity, counts)
    p = _lib.as_array(phd.params if isinstance(phd, PulseHeightFit) else phd, "phd").copy()
    if p.size != 4:
        raise ValueError(f"phd: expected four parameters, got {p.size}")
    rate = c_double()
    fitted = np.zeros(x.size)
    room = 16
    with _lib.RATE_LOCK:
        while True:
            curves = np.zeros((room, x.size))
            rows = (P_double * room)(*[_lib.ptr(curves[k]) for k in range(room)])
            n = c_int(room)
            check(lib.QxSiFitRateFromPhd(x.size, _lib.ptr(x), _lib.ptr(y), _lib.ptr(p),
                                         ctypes.byref(rate), _lib.ptr(fitted), ctypes.byref(n),
                                         rows), "fit_rate",
                  reason="the rate fit did not converge")
            if n.value <= room:
                return RateFit(rate.value, fitted, curves[:n.value].copy())
            room = n.value  # more components than rows: fit again with room for all
