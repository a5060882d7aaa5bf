# SPDX-License-Identifier: MIT
"""The peak table of a spectrum, as `qx peaks` builds it: peaks found, fitted, put on a mass axis
(a given calibration, or one found from the spectrum and refined on calibrants) and assigned
compositions. Composed here from the package's wrappers of the library's exported calls."""
from __future__ import annotations

import math
from dataclasses import asdict, dataclass, field
from typing import Any, Iterable, Sequence

import numpy as np

from . import _lib
from .calibration import Calibration
from .chemistry import decompose, ion_mz, mass
from .errors import QxAborted, QxError
from .peakdetect import FoundPeak, find_peaks
from .peaks import _shape, fit_peak, multi_peak_fit

# Area of a peak of height 1 and FWHM 1: Gaussian sqrt(pi / (4 ln 2)), Lorentzian pi / 2.
_GAUSS_AREA = 1.0644670194312262
_LORENTZ_AREA = math.pi / 2
# The calibrants are matched ever closer while the found calibration is refined on them.
_REFINE_PPM = (2000.0, 300.0, 50.0)


@dataclass
class TablePeak:
    """One row: position in samples, height and area above the baseline, FWHM in samples, the
    height in noise units, whether a fit refined the detection and whether the peak overlaps
    others; on a mass axis its m/z, FWHM in u and resolving power; when assigned the ion's
    formula and its deviation in ppm. The names are those of `qx peaks --json`."""
    sample: float
    height: float
    area: float
    fwhm_samples: float
    snr: float
    fitted: bool = False
    overlaps: bool = False
    mz: float | None = None
    fwhm_u: float | None = None
    resolving_power: float | None = None
    formula: str | None = None
    error_ppm: float | None = None


@dataclass
class CalibrantMatch:
    """A calibrant ion, its m/z, and the peak matched to it (sample, deviation in ppm)."""
    ion: str
    mz: float
    found: bool = False
    sample: float | None = None
    error_ppm: float | None = None


@dataclass
class PeakTable:
    """The peaks with the noise estimate, the calibration used (None without a mass axis or
    with a given one), the calibrants and the RMS of their deviations, and warnings."""
    peaks: list[TablePeak]
    noise: float
    calibrated: bool
    calibration: Calibration | None = None
    calibrants: list[CalibrantMatch] = field(default_factory=list)
    rms_ppm: float = 0.0
    warnings: list[str] = field(default_factory=list)

    def as_dict(self) -> dict:
        """The table in the layout of `qx peaks --json` (without its "input")."""
        doc: dict[str, Any] = {"noise": self.noise, "calibrated": self.calibrated}
        if self.calibration is not None:
            doc["calibration"] = {
                "mode": self.calibration.mode, "params": self.calibration.params.tolist(),
                "rms_ppm": self.rms_ppm,
                "calibrants": [{"ion": c.ion, "mz": c.mz, "found": c.found,
                                "error_ppm": c.error_ppm} for c in self.calibrants]}
        doc["warnings"] = list(self.warnings)
        doc["peaks"] = [{k: v for k, v in asdict(p).items() if v is not None}
                        for p in self.peaks]
        return doc


def _area(height: float, left: float, right: float, mu: float) -> float:
    return height * 0.5 * (left + right) * ((1 - mu) * _GAUSS_AREA + mu * _LORENTZ_AREA)


def _fit_peaks(y: np.ndarray, found: list[FoundPeak], shape: str, asymmetric: bool,
               out: list[TablePeak]) -> None:
    """Each peak refined by a fit of its own stretch, or a run of overlapping ones by one fit
    of the group, above a straight baseline between the run's ends; the detection values stay
    where a fit fails or wanders off."""
    n = y.size
    mixture = _shape(shape) == 2
    k = 0
    while k < len(found):
        end = k + 1
        while (end < len(found) and found[end - 1].overlaps and found[end].overlaps
               and found[end - 1].right >= found[end].left - found[end].fwhm):
            end += 1
        a, b = found[k], found[end - 1]
        lo = max(0, math.floor(a.left - 1.5 * a.fwhm))
        hi = min(n - 1, math.ceil(b.right + 1.5 * b.fwhm))
        xs = np.arange(lo, hi + 1, dtype=np.float64)
        t = np.zeros_like(xs) if b.apex == a.apex else (xs - a.apex) / (b.apex - a.apex)
        ys = y[lo:hi + 1] - (a.baseline + t * (b.baseline - a.baseline))
        try:
            if end == k + 1 and xs.size >= 8:
                p = fit_peak(xs, ys, shape=shape, asymmetric=asymmetric)
                if abs(p.position - a.centre) < a.fwhm and p.amplitude > 0:
                    out[k] = TablePeak(p.position, p.amplitude,
                                       _area(p.amplitude, p.fwhm_left, p.fwhm_right, p.mu),
                                       p.fwhm, out[k].snr, True, out[k].overlaps)
            elif end > k + 1:
                run = found[k:end]
                width = sum(f.fwhm for f in run) / len(run)
                g = multi_peak_fit(xs, ys, [f.centre for f in run], [f.height for f in run],
                                   shape=shape, asymmetric=asymmetric, fwhm=width,
                                   mu=0.5 if mixture else 0.0, fit_widths=True, fit_mu=mixture,
                                   fit_shift=True)
                if abs(g.shift) < width:
                    for j, (pos, amp) in enumerate(zip(g.positions, g.amplitudes)):
                        if amp > 0:
                            out[k + j] = TablePeak(
                                float(pos + g.shift), float(amp),
                                _area(float(amp), g.fwhm_left, g.fwhm_right, g.mu),
                                0.5 * (g.fwhm_left + g.fwhm_right), out[k + j].snr, True,
                                out[k + j].overlaps)
        except (QxError, ValueError):
            pass  # the detection's values stand
        k = end


class _Axis:
    """Mass of a fractional sample index: an m/z per sample interpolated, or a law."""

    def __init__(self, mass_axis: np.ndarray | None, calibration: Calibration | None):
        self.table, self.calibration = mass_axis, calibration

    def mass(self, sample: Any) -> Any:
        if self.table is not None:
            return np.interp(sample, np.arange(self.table.size), self.table)
        return self.calibration.tof_to_mass(sample)


def _match(peaks: list[TablePeak], axis: _Axis, ppm: float, cal: list[CalibrantMatch]) -> None:
    mz = np.asarray(axis.mass(np.array([p.sample for p in peaks])), dtype=np.float64)
    for c in cal:
        err = (mz - c.mz) / c.mz
        best = int(np.argmin(np.abs(err))) if err.size else -1
        c.found = best >= 0 and abs(err[best]) <= ppm * 1e-6
        c.sample = peaks[best].sample if c.found else None
        c.error_ppm = float(err[best]) * 1e6 if c.found else None


def _refit(calibration: Calibration, cal: list[CalibrantMatch]) -> Calibration:
    found = [c for c in cal if c.found]
    if len(found) < max(calibration.params.size, 2):
        return calibration
    try:
        return Calibration(calibration.mode, calibration.params).fit(
            [c.mz for c in found], [c.sample for c in found])
    except QxError:
        return calibration


def _calibrant_mz(formula: str, ion: str) -> float:
    # A charged formula ("C6H6+") is its own ion; a neutral one forms the given ion.
    m = mass(formula)
    return m if formula.rstrip()[-1:] in "+-" else ion_mz(ion, m)


def _names(values: str | Iterable[str]) -> list[str]:
    items = values.split(",") if isinstance(values, str) else list(values)
    return [str(v).strip() for v in items if str(v).strip()]


def peak_table(spectrum: Any, calibration: Calibration | str | None = None, *,
               index: Any = None, sum: bool = False, mass_axis: Any = None,
               threshold: float = 5.0, shape: str = "gauss", asymmetric: bool = False,
               calibrants: str | Sequence[str] = (), calibrant_ppm: float = 20.0,
               autocal_peaks: int | None = None, wide: bool = False, start_delay: int = 0,
               blanking_time: int = 0, sample_interval: float = 1.0,
               elements: str | Sequence[str] = (), ppm: float = 0.0, ion: str = "M+",
               rules: Iterable[str] = ()) -> PeakTable:
    """The peak table of a spectrum, as `qx peaks` builds it (same steps and defaults).

    spectrum: 1-D values over sample indices, or an HDF5 source for read_spectrum ("run.h5:
        /spectra" or an h5py dataset) with its `index` and `sum`.
    calibration: the mass axis: a Calibration; "auto" for the square-root law found from the
        spectrum's strongest peaks (autocal_peaks of them, by default as `qx peaks --autocal`:
        10, at most the peaks found and a tenth of the samples; wide, start_delay,
        blanking_time and sample_interval as in Calibration.from_spectrum), refined on the
        calibrants; None for none. mass_axis: instead, the m/z of every sample.
    threshold: detection threshold in noise units. shape, asymmetric: the fitted peak shape.
    calibrants: formulas of known ions ("C6H6+", or neutral ones forming `ion`), matched to
        peaks within calibrant_ppm; their deviations give rms_ppm.
    elements, ppm: assign each peak the best composition of these elements within ppm
        (needs ppm > 0 and a mass axis), as the m/z of `ion` ("M+", "[M+H]+", ...), passing
        `rules` (none by default, as `qx peaks`; e.g. ("rdbe", "nitrogen") of
        qxtools.decompose's; M+ of an even-electron ion is a radical, which "rdbe" drops).
    A spectrum without peaks gives an empty table with a warning.
    """
    from .hdf5 import read_spectrum  # h5py only when a file is handed in

    if isinstance(spectrum, str) or type(spectrum).__module__.startswith("h5py"):
        y = read_spectrum(spectrum, index=index, sum=sum)
    else:
        if index is not None or sum:
            raise ValueError("index and sum: only for an HDF5 source")
        y = _lib.as_array(spectrum, "spectrum", min_size=3)
    if y.size < 3:
        raise ValueError(f"spectrum: needs at least 3 samples, got {y.size}")
    _lib.all_finite(y, "spectrum")
    calibrant_ppm = _lib.finite(calibrant_ppm, "calibrant_ppm", positive=True)
    ppm = _lib.finite(ppm, "ppm", minimum=0)
    # A text goes to decompose as it is ("CHNO", "C,H,N,O"); a list names the components.
    elements = elements.strip() if isinstance(elements, str) else _names(elements)
    if elements and not ppm > 0:
        raise ValueError("elements: needs ppm > 0")
    auto = isinstance(calibration, str)
    if auto and calibration != "auto":
        raise ValueError(f"calibration: {calibration!r} is neither a Calibration nor 'auto'")
    if not (auto or calibration is None or isinstance(calibration, Calibration)):
        raise ValueError("calibration: expected a qxtools.Calibration, 'auto' or None")
    axis_values = None
    if mass_axis is not None:
        if calibration is not None:
            raise ValueError("give a calibration or a mass_axis, not both")
        axis_values = _lib.all_finite(_lib.as_array(mass_axis, "mass_axis"), "mass_axis")
        _lib.same_length("mass_axis", axis_values, "spectrum", y)
    _shape(shape)
    if autocal_peaks is not None:
        autocal_peaks = _lib.integer(autocal_peaks, "autocal_peaks", minimum=2)
    cal = [CalibrantMatch(f, _calibrant_mz(f, ion)) for f in _names(calibrants)]

    found, noise = find_peaks(y, threshold=threshold)
    peaks = [TablePeak(f.centre, f.height, f.area, f.fwhm, f.snr, False, f.overlaps)
             for f in found]
    table = PeakTable(peaks, noise, False, calibrants=cal)
    if not found:
        constant = bool(np.all(y == y[0]))
        table.warnings.append("the spectrum is constant: no peaks" if constant else
                              f"no peak stands {threshold:g} times the noise above the baseline")
        return table
    _fit_peaks(y, found, shape, asymmetric, peaks)
    for p in peaks:
        if noise > 0:
            p.snr = p.height / noise

    law = calibration if isinstance(calibration, Calibration) else None
    if auto:
        strongest = autocal_peaks or max(2, min(10, len(found), y.size // 10))
        law = Calibration.from_spectrum(y, peaks=strongest, wide=wide, start_delay=start_delay,
                                        blanking_time=blanking_time,
                                        sample_interval=sample_interval)
        for tol in _REFINE_PPM + (calibrant_ppm,):
            _match(peaks, _Axis(None, law), tol, cal)
            law = _refit(law, cal)
    table.calibration = law
    table.calibrated = law is not None or axis_values is not None
    if not table.calibrated:
        return table
    axis = _Axis(axis_values, law)
    if cal:
        _match(peaks, axis, calibrant_ppm, cal)
        errors = [c.error_ppm for c in cal if c.found]
        table.rms_ppm = math.sqrt(math.fsum(e * e for e in errors) / len(errors)) \
            if errors else 0.0
        if auto and len(errors) < law.params.size + 1:
            table.warnings.append(f"{len(errors)} calibrants matched, fewer than the "
                                  f"{law.params.size} parameters plus one")
        if table.rms_ppm > 5:
            table.warnings.append(f"calibration RMS {table.rms_ppm:.3f} ppm is above 5 ppm")
    elif auto:
        table.warnings.append("no calibrants: the calibration is the whole-number search only")
    samples = np.array([p.sample for p in peaks])
    half = 0.5 * np.array([p.fwhm_samples for p in peaks])
    mz = np.atleast_1d(np.asarray(axis.mass(samples), dtype=np.float64))
    width = np.atleast_1d(np.asarray(axis.mass(samples + half), dtype=np.float64)) - \
        np.atleast_1d(np.asarray(axis.mass(samples - half), dtype=np.float64))
    for p, m, w in zip(peaks, mz.tolist(), width.tolist()):
        p.mz, p.fwhm_u = m, w
        p.resolving_power = m / w if w > 0 else 0.0
    if elements:
        for p in peaks:
            if not p.mz > 0.5:
                continue
            try:
                best = decompose(p.mz, elements, ppm=ppm, ion=ion, rules=rules)
            except QxAborted as e:
                best = e.candidates
            except (QxError, ValueError):
                continue
            if best:
                c = best[0]
                p.formula = ion.replace("M", c.formula, 1)
                p.error_ppm = c.error_ppm
    return table
