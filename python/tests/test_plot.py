# SPDX-License-Identifier: MIT
"""The plotting helpers draw what they are given into PNG files, on matplotlib's Agg backend."""
import numpy as np
import pytest

import qxtools

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import qxtools.plot as qplot  # noqa: E402


def saved(ax, path):
    ax.figure.savefig(path, dpi=80)
    import matplotlib.pyplot as plt
    plt.close(ax.figure)
    assert path.stat().st_size > 5000  # something was drawn
    return path


def test_spectrum_with_peak_table(tmp_path):
    i = np.arange(7000)
    cal = qxtools.Calibration(0, [1000.0, 100.0])
    y = 5 + np.random.default_rng(0).normal(0, 1, i.size)
    for f in ("H3O+", "N2+", "O2+", "CO2+"):
        pos = float(cal.mass_to_tof(qxtools.mass(f)))
        y = y + 300 * np.exp(-4 * np.log(2) * (i - pos) ** 2 / (pos / 1500) ** 2)
    table = qxtools.peak_table(y, cal, elements="CHNO", ppm=20)
    mz = cal.tof_to_mass(i.astype(float))
    ax = qplot.spectrum(mz, y, peaks=table)
    assert ax.get_xlabel() == "m/z"
    marks = ax.lines[1].get_xdata()
    np.testing.assert_allclose(marks, [p.mz for p in table.peaks])
    assert {t.get_text() for t in ax.texts} >= {"H3O+", "N2+", "O2+", "CO2+"}
    saved(ax, tmp_path / "spectrum.png")
    found, _ = qxtools.find_peaks(y)
    ax = qplot.spectrum(y, peaks=found)
    assert ax.get_xlabel() == "sample"
    saved(ax, tmp_path / "found.png")
    with pytest.raises(ValueError, match="samples"):
        qplot.spectrum(mz, y, peaks=found)


def test_isotope_sticks_and_calibration_residuals(tmp_path):
    ax = qplot.isotope_pattern("C6H12O6")
    pattern = qxtools.isotope_pattern("C6H12O6")
    np.testing.assert_allclose(ax.lines[0].get_xdata(), pattern.masses)
    assert ax.get_title() == "C6H12O6"
    saved(ax, tmp_path / "isotopes.png")
    masses = np.array([18.0106, 28.0061, 31.9898, 43.9898, 78.0464])
    cal = qxtools.Calibration(0, [2000.0, 50.0])
    samples = cal.mass_to_tof(masses) + np.array([0.02, -0.03, 0.01, 0.0, -0.02])
    ax = qplot.calibration_residuals(cal, masses, samples)
    want = (cal.tof_to_mass(samples) - masses) / masses * 1e6
    np.testing.assert_allclose(ax.lines[1].get_ydata(), want)
    assert "RMS" in ax.get_title()
    saved(ax, tmp_path / "residuals.png")


def test_pulse_height_and_mobility_map(tmp_path):
    x = np.linspace(0.05, 10, 200)
    truth = qxtools.PulseHeightFit(np.array([1000.0, 0.4, 2.0, 0.0]), np.nan, np.nan)
    counts = np.random.default_rng(1).poisson(np.asarray(truth(x)))
    fit = qxtools.fit_phd(x, counts)
    ax = qplot.pulse_height(x, counts, fit)
    assert len(ax.patches) == x.size and ax.lines[0].get_label() == "fit"
    saved(ax, tmp_path / "phd.png")
    drift, mz = np.mgrid[0:60, 0:200]
    data = np.exp(-((drift - 30) ** 2 / 40 + (mz - 90) ** 2 / 300)) * 1000 + 1
    ax = qplot.mobility_map(data, drift=(0.0, 29.5), mz=(20.0, 219.0), log=True)
    assert ax.get_xlabel() == "m/z" and ax.get_ylabel() == "drift time"
    assert len(ax.figure.axes) == 2  # the map and its colour bar
    np.testing.assert_allclose(ax.images[0].get_extent(), (19.5, 219.5, -0.25, 29.75))
    saved(ax, tmp_path / "mobility.png")
    with pytest.raises(ValueError, match="drift, m/z"):
        qplot.mobility_map(np.ones(5))
