# SPDX-License-Identifier: MIT
"""Plots on matplotlib (Debian: python3-matplotlib), imported only when a function here is called.

Each function draws into `ax` (a matplotlib Axes) or, when ax is None, into a new figure, and
returns the Axes; save with ax.figure.savefig("out.png").
"""
from __future__ import annotations

from typing import Any, Sequence

import numpy as np


def _axes(ax: Any) -> Any:
    if ax is not None:
        return ax
    import matplotlib.pyplot as plt
    return plt.subplots(figsize=(8, 4.5), layout="constrained")[1]


def spectrum(x: Any, y: Any = None, *, peaks: Any = None, label_peaks: bool = True,
             ax: Any = None) -> Any:
    """A spectrum as a line with its peaks marked: spectrum(mz, y) or spectrum(y) over sample
    indices, as plot(x, y) and plot(y).

    peaks: a PeakTable (marked at m/z when it is calibrated and x is given, else at samples;
    labelled with the assigned formula or the m/z), a list of FoundPeak (samples), or
    positions on the abscissa.
    """
    from .peakdetect import FoundPeak
    from .peaktable import PeakTable

    if y is None:
        x, y = None, x
    values = np.asarray(y, dtype=np.float64)
    if values.ndim != 1:
        raise ValueError(f"y: expected a 1-D spectrum, got shape {values.shape}")
    axis = np.arange(values.size, dtype=np.float64) if x is None else \
        np.asarray(x, dtype=np.float64)
    if axis.shape != values.shape:
        raise ValueError(f"x and y differ in shape: {axis.shape} and {values.shape}")
    on_mz = x is not None
    ax = _axes(ax)
    ax.plot(axis, values, lw=0.8, color="tab:blue")
    labels: list[str] = []
    if isinstance(peaks, PeakTable):
        if on_mz and not peaks.calibrated:
            raise ValueError("peaks: the table has no mass axis to place its peaks on x")
        pos = [p.mz if on_mz else p.sample for p in peaks.peaks]
        labels = [p.formula or (f"{p.mz:.4f}" if p.mz is not None else f"{p.sample:.1f}")
                  for p in peaks.peaks]
    elif peaks is not None and len(peaks) and isinstance(peaks[0], FoundPeak):
        if on_mz:
            raise ValueError("peaks: found peaks are in samples; plot them without x")
        pos = [p.centre for p in peaks]
    else:
        pos = [] if peaks is None else [float(p) for p in peaks]
    if pos:
        height = np.interp(pos, axis, values)
        ax.plot(pos, height, "v", color="tab:red", ms=5, label="peaks")
        if label_peaks and labels:
            for p, h, text in zip(pos, height, labels):
                ax.annotate(text, (p, h), textcoords="offset points", xytext=(0, 6),
                            ha="center", fontsize=7, rotation=90)
    ax.set_xlabel("m/z" if on_mz else "sample")
    ax.set_ylabel("intensity")
    return ax


def isotope_pattern(pattern: Any, *, ax: Any = None, label: str | None = None) -> Any:
    """Isotope pattern sticks: an IsotopePattern (masses, abundances) or a formula, which is
    computed with qxtools.isotope_pattern (one line per nominal mass)."""
    title = label
    if isinstance(pattern, str):
        from .chemistry import isotope_pattern as compute
        title = title or pattern
        pattern = compute(pattern)
    masses, abundances = (np.asarray(v, dtype=np.float64) for v in pattern)
    if masses.shape != abundances.shape or masses.ndim != 1:
        raise ValueError("pattern: expected masses and abundances of one length")
    ax = _axes(ax)
    ax.vlines(masses, 0, abundances, color="tab:blue", lw=2)
    ax.plot(masses, abundances, "o", color="tab:blue", ms=3)
    for m, a in zip(masses, abundances):
        if a >= 1:
            ax.annotate(f"{m:.4f}", (m, a), textcoords="offset points", xytext=(0, 4),
                        ha="center", fontsize=7)
    ax.set_ylim(0, 112)
    ax.set_xlabel("m/z")
    ax.set_ylabel("abundance (largest line 100)")
    if title:
        ax.set_title(title)
    return ax


def calibration_residuals(calibration: Any, masses: Any = None, samples: Any = None, *,
                          ax: Any = None) -> Any:
    """Mass residuals in ppm of calibration points against a law.

    calibration: a Calibration with the points' masses and samples, or a PeakTable (its
    calibration and matched calibrants, labelled).
    """
    from .calibration import Calibration
    from .peaktable import PeakTable

    labels: list[str] = []
    if isinstance(calibration, PeakTable):
        table = calibration
        if table.calibration is None:
            raise ValueError("calibration: the table has no calibration")
        matched = [c for c in table.calibrants if c.found]
        masses = [c.mz for c in matched]
        samples = [c.sample for c in matched]
        labels = [c.ion for c in matched]
        calibration = table.calibration
    if not isinstance(calibration, Calibration):
        raise ValueError("calibration: expected a Calibration or a PeakTable")
    m = np.asarray(masses, dtype=np.float64)
    t = np.asarray(samples, dtype=np.float64)
    if m.shape != t.shape or m.ndim != 1:
        raise ValueError("masses and samples: expected two 1-D arrays of one length")
    ppm = (np.asarray(calibration.tof_to_mass(t), dtype=np.float64) - m) / m * 1e6
    ax = _axes(ax)
    ax.axhline(0, color="grey", lw=0.8)
    ax.plot(m, ppm, "o", color="tab:blue")
    for mass, r, text in zip(m, ppm, labels):
        ax.annotate(text, (mass, r), textcoords="offset points", xytext=(4, 4), fontsize=7)
    if m.size:
        rms = float(np.sqrt(np.mean(ppm ** 2)))
        ax.set_title(f"calibration mode {calibration.mode}: RMS {rms:.2f} ppm")
    ax.set_xlabel("m/z")
    ax.set_ylabel("residual (ppm)")
    return ax


def pulse_height(intensity: Any, counts: Any, fit: Any = None, *, ax: Any = None) -> Any:
    """A pulse-height histogram as bars, with a PulseHeightFit's curve (scaled to counts per
    bin, as the fit is) and its peak position."""
    x = np.asarray(intensity, dtype=np.float64)
    y = np.asarray(counts, dtype=np.float64)
    if x.shape != y.shape or x.ndim != 1:
        raise ValueError("intensity and counts: expected two 1-D arrays of one length")
    ax = _axes(ax)
    width = float(np.median(np.diff(x))) if x.size > 1 else 1.0
    ax.bar(x, y, width=width, color="tab:grey", alpha=0.6, label="histogram")
    if fit is not None:
        fine = np.linspace(x.min(), x.max(), 400)
        ax.plot(fine, np.asarray(fit(fine)), color="tab:red", label="fit")
        if np.isfinite(fit.peak):
            ax.axvline(fit.peak, color="tab:red", ls="--", lw=0.8,
                       label=f"peak {fit.peak:.3g}, FWHM {fit.fwhm:.3g}")
    ax.set_xlabel("pulse height")
    ax.set_ylabel("counts")
    ax.legend(fontsize=8)
    return ax


def mobility_map(data: Any, *, drift: Sequence[float] | None = None,
                 mz: Sequence[float] | None = None, ax: Any = None, cmap: str = "viridis",
                 log: bool = False, label: str = "intensity") -> Any:
    """A mobility map: data (drift bins x m/z bins) as an image with drift time down the
    vertical axis, m/z across, and a colour bar. drift, mz: the (first, last) values of the
    axes or the values of every bin; None for bin indices. log: logarithmic colours."""
    values = np.asarray(data, dtype=np.float64)
    if values.ndim != 2:
        raise ValueError(f"data: expected (drift, m/z) values, got shape {values.shape}")

    def span(v: Any, n: int) -> tuple[float, float]:
        if v is None:
            return -0.5, n - 0.5
        a = np.asarray(v, dtype=np.float64).ravel()
        if a.size not in (2, n):
            raise ValueError(f"axis: expected (first, last) or {n} values, got {a.size}")
        step = (a[-1] - a[0]) / max(n - 1, 1)
        return a[0] - 0.5 * step, a[-1] + 0.5 * step

    x0, x1 = span(mz, values.shape[1])
    y0, y1 = span(drift, values.shape[0])
    ax = _axes(ax)
    norm = None
    if log:
        from matplotlib.colors import LogNorm
        positive = values[values > 0]
        norm = LogNorm(vmin=positive.min() if positive.size else 1.0,
                       vmax=positive.max() if positive.size else 10.0)
    image = ax.imshow(values, origin="lower", aspect="auto", extent=(x0, x1, y0, y1),
                      cmap=cmap, norm=norm, interpolation="nearest")
    ax.figure.colorbar(image, ax=ax, label=label)
    ax.set_xlabel("m/z" if mz is not None else "m/z bin")
    ax.set_ylabel("drift time" if drift is not None else "drift bin")
    return ax
