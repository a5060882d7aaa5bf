# SPDX-License-Identifier: MIT
"""Peak shapes and fits: single peaks, groups of overlapping peaks, resolving power.

These functions keep no state in the library and run without a lock.
"""
from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import Any, Sequence

import numpy as np

from . import _lib
from ._lib import P_double, c_double, c_int, check, lib

_lib.declare("QxEvalSinglePeak", c_double, P_double, c_double)
_lib.declare("QxFitSinglePeak2", c_int, c_int, P_double, P_double, c_int, P_double)
_lib.declare("QxMultiPeakFit", c_int, c_int, P_double, P_double, c_int, P_double, P_double,
             P_double, c_int)
_lib.declare("QxEvalMultiPeak", c_double, c_int, P_double, P_double, P_double, c_double)
_lib.declare("QxFitResolution", c_int, c_int, P_double, P_double, P_double, P_double, P_double)
_lib.declare("QxEvalResolution", c_double, c_double, c_double, c_double, c_double)
_lib.declare("QxFitSinglePeakErrors", c_int, c_int, P_double, P_double, c_int, P_double,
             P_double, P_double)

SHAPES = {"gauss": 0, "gaussian": 0, "lorentz": 1, "lorentzian": 1, "mixture": 2, "voigt": 2}


def _shape(shape: str) -> int:
    try:
        return SHAPES[shape.lower()]
    except (KeyError, AttributeError):
        raise ValueError(f"shape: {shape!r} is not one of {sorted(SHAPES)}") from None


@dataclass(frozen=True)
class Peak:
    """A peak: offset + slope * x plus amplitude times a mixture (Lorentz fraction mu) of
    Gauss and Lorentz shapes with widths fwhm_left and fwhm_right of the position (the
    names of `qx peakfit --json`). Calling it evaluates it at x (a number or an array)."""
    offset: float
    slope: float
    amplitude: float
    fwhm_left: float
    fwhm_right: float
    position: float
    mu: float

    @property
    def fwhm(self) -> float:
        """Full width at half maximum (mean of both sides)."""
        return 0.5 * (self.fwhm_left + self.fwhm_right)

    @property
    def params(self) -> np.ndarray:
        """The seven values in the library's order."""
        return np.array([self.offset, self.slope, self.amplitude, self.fwhm_left,
                         self.fwhm_right, self.position, self.mu])

    def __call__(self, x: Any) -> float | np.ndarray:
        p = self.params
        pp = _lib.ptr(p)
        return _lib.elementwise(lambda v: lib.QxEvalSinglePeak(pp, v), x)


def _xy(x: Any, y: Any | None, min_size: int) -> tuple[np.ndarray, np.ndarray | None]:
    # fit_peak(x, y) as curve_fit takes them; fit_peak(y) or fit_peak(None, y) over the
    # indices 0..n-1, as matplotlib's plot(y).
    if y is None:
        x, y = None, x
    ya = _lib.as_array(y, "y", min_size=min_size)
    if x is None:
        return ya, None
    xa = _lib.as_array(x, "x")
    _lib.same_length("x", xa, "y", ya)
    _lib.all_finite(xa, "x")
    if xa.size > 1 and not np.all(np.diff(xa) > 0):
        raise ValueError("x: must be strictly ascending")
    return ya, xa


def _start(start: Peak | Sequence[float] | None) -> np.ndarray:
    if start is None:
        return np.zeros(7)
    p = _lib.as_array(start.params if isinstance(start, Peak) else start, "start").copy()
    if p.size != 7:
        raise ValueError(f"start: expected seven values, got {p.size}")
    return _lib.all_finite(p, "start")


def _kind(shape: str, asymmetric: bool, baseline: bool) -> int:
    return 6 * bool(asymmetric) + 3 * bool(baseline) + _shape(shape)


_NO_FIT = "the fit did not converge, or the maximum is the first or last point"


def fit_peak(x: Any, y: Any | None = None, shape: str = "gauss", asymmetric: bool = False,
             baseline: bool = False, start: Peak | Sequence[float] | None = None) -> Peak:
    """Fits one peak to the points (x, y); x strictly ascending. fit_peak(y) (or x None)
    fits over the indices 0..n-1.

    shape: "gauss", "lorentz" or "mixture" ("voigt"); asymmetric fits two widths; baseline
    fits a linear baseline. start: a Peak or seven start values; None estimates them from the
    three points around the maximum (which must then not be the first or last point).
    Raises QxError when the fit fails.
    """
    ya, xa = _xy(x, y, 1)
    kind = _kind(shape, asymmetric, baseline)
    p = _start(start)
    check(lib.QxFitSinglePeak2(ya.size, _lib.ptr(ya), _lib.ptr(xa), kind, _lib.ptr(p)),
          "fit_peak", reason=_NO_FIT)
    return Peak(*p.tolist())


@dataclass(frozen=True)
class PeakFit:
    """A fitted peak with the standard errors of its seven values (in the order of
    Peak.params; 0 for values the shape does not fit) and the fit's reduced chi-square."""
    peak: Peak
    errors: np.ndarray
    reduced_chi2: float


def fit_peak_with_errors(x: Any, y: Any | None = None, shape: str = "gauss",
                         asymmetric: bool = False, baseline: bool = False,
                         start: Peak | Sequence[float] | None = None) -> PeakFit:
    """fit_peak with standard errors from the Jacobian at the result (the scatter of the
    data taken as its noise, as an unweighted least-squares fit does). Same arguments."""
    ya, xa = _xy(x, y, 1)
    kind = _kind(shape, asymmetric, baseline)
    p = _start(start)
    err = np.zeros(7)
    chi2 = c_double()
    check(lib.QxFitSinglePeakErrors(ya.size, _lib.ptr(ya), _lib.ptr(xa), kind, _lib.ptr(p),
                                    _lib.ptr(err), ctypes.byref(chi2)), "fit_peak_with_errors",
          reason=_NO_FIT)
    return PeakFit(Peak(*p.tolist()), err, chi2.value)


def estimate_peak(x: Any, y: Any | None = None) -> Peak:
    """Position, height and width from the three points around the maximum, without a fit;
    estimate_peak(y) over the indices 0..n-1."""
    ya, xa = _xy(x, y, 1)
    p = np.zeros(7)
    check(lib.QxFitSinglePeak2(ya.size, _lib.ptr(ya), _lib.ptr(xa), -1, _lib.ptr(p)),
          "estimate_peak", reason="the maximum is the first or last point")
    return Peak(*p.tolist())


@dataclass(frozen=True)
class PeakGroup:
    """Overlapping peaks at positions + shift with their own amplitudes and shared shape,
    widths and linear baseline. Calling it evaluates the model at x."""
    positions: np.ndarray
    amplitudes: np.ndarray
    offset: float
    slope: float
    fwhm_left: float
    fwhm_right: float
    mu: float
    shift: float

    def __call__(self, x: Any) -> float | np.ndarray:
        pos = np.ascontiguousarray(self.positions, dtype=np.float64)
        amp = np.ascontiguousarray(self.amplitudes, dtype=np.float64)
        shared = np.array([self.offset, self.slope, self.fwhm_left, self.fwhm_right, self.mu,
                           self.shift])
        pp, pa, ps = _lib.ptr(pos), _lib.ptr(amp), _lib.ptr(shared)
        return _lib.elementwise(lambda v: lib.QxEvalMultiPeak(pos.size, pp, pa, ps, v), x)


def multi_peak_fit(x: Any, y: Any, positions: Any, amplitudes: Any | None = None, *,
                   shape: str = "gauss", asymmetric: bool = False,
                   fwhm: float | tuple[float, float] = 1.0, mu: float = 0.5,
                   shift: float = 0.0, offset: float = 0.0, slope: float = 0.0,
                   fit_baseline: bool = False, fit_widths: bool = True, fit_mu: bool = False,
                   fit_shift: bool = False, normalize_area: bool = False) -> PeakGroup:
    """Fits a group of overlapping peaks at known nominal positions to the points (x, y).

    x: strictly ascending abscissa (None: the indices 0..n-1); y: the values.
    amplitudes: start heights (None estimates them). fwhm: start width, or (left, right).
    mu, shift, offset, slope: start (or held) values. The fit_* switches say what is fitted
    besides the amplitudes; normalize_area scales the amplitudes so that the model's area
    equals the sum of y. Raises QxError when the fit does not converge.
    """
    ya, xa = _xy(x, y, 2)
    if xa is None:
        xa = np.arange(ya.size, dtype=np.float64)
    pos = _lib.all_finite(_lib.as_array(positions, "positions", min_size=1), "positions")
    amp = np.zeros(pos.size) if amplitudes is None else \
        _lib.all_finite(_lib.as_array(amplitudes, "amplitudes").copy(), "amplitudes")
    _lib.same_length("positions", pos, "amplitudes", amp)
    widths = np.ravel(np.asarray(fwhm, dtype=np.float64))
    if widths.size not in (1, 2):
        raise ValueError(f"fwhm: expected one width or (left, right), got {widths.size} values")
    left, right = (_lib.finite(w, "fwhm", positive=True) for w in np.resize(widths, 2))
    if not 0 <= _lib.finite(mu, "mu") <= 1:
        raise ValueError(f"mu: the Lorentz fraction must lie in 0..1, got {mu}")
    shared = np.array([_lib.finite(offset, "offset"), _lib.finite(slope, "slope"), left, right,
                       float(mu), _lib.finite(shift, "shift")], dtype=np.float64)
    options = (_shape(shape) | 4 * bool(asymmetric) | 8 * bool(fit_baseline)
               | 16 * bool(fit_widths) | 32 * bool(fit_mu) | 64 * bool(fit_shift)
               | 128 * bool(normalize_area))
    check(lib.QxMultiPeakFit(ya.size, _lib.ptr(xa), _lib.ptr(ya), pos.size, _lib.ptr(pos),
                             _lib.ptr(amp), _lib.ptr(shared), options), "multi_peak_fit",
          reason="the fit did not converge")
    return PeakGroup(pos.copy(), amp, *shared.tolist())


@dataclass(frozen=True)
class ResolutionCurve:
    """Resolving power against mass, R(m) = r0 / (1 + exp(-(m - m0) / dm)); callable."""
    r0: float
    m0: float
    dm: float

    def __call__(self, mass: Any) -> float | np.ndarray:
        return _lib.elementwise(lambda v: lib.QxEvalResolution(self.r0, self.m0, self.dm, v),
                                mass)


def fit_resolution(mass: Any, resolution: Any, r0: float | None = None,
                   m0: float | None = None, dm: float | None = None) -> ResolutionCurve:
    """Fits the logistic resolution curve to at least three (mass, resolution) points.

    Start values left out are taken from the data: r0 the largest resolution, m0 the mean
    mass, dm a tenth of the mass range. Raises QxError when the fit fails.
    """
    m = _lib.all_finite(_lib.as_array(mass, "mass", min_size=3), "mass", minimum=0)
    r = _lib.all_finite(_lib.as_array(resolution, "resolution"), "resolution")
    _lib.same_length("mass", m, "resolution", r)
    span = float(m.max() - m.min()) or 1.0
    a = c_double(float(r.max()) if r0 is None else float(r0))
    b = c_double(float(m.mean()) if m0 is None else float(m0))
    c = c_double(span / 10 if dm is None else float(dm))
    check(lib.QxFitResolution(m.size, _lib.ptr(m), _lib.ptr(r), ctypes.byref(a),
                              ctypes.byref(b), ctypes.byref(c)), "fit_resolution",
          reason="the fit did not converge")
    return ResolutionCurve(a.value, b.value, c.value)
