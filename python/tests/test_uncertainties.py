# SPDX-License-Identifier: MIT
"""Standard errors of the library's fits against scipy's curve_fit covariance on the same
noisy data: the same model, the same least-squares convention (the scatter of the data as
its noise), so the errors agree to a few percent."""
import math

import numpy as np
import pytest

import qxtools
from qxtools import peaks, singleion

scipy_optimize = pytest.importorskip("scipy.optimize")

K4LN2 = 2.772588722239781


def scipy_errors(f, x, y, p0, sigma=None):
    popt, pcov = scipy_optimize.curve_fit(f, x, y, p0=p0, sigma=sigma, maxfev=100000)
    return popt, np.sqrt(np.diag(pcov))


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_single_peak_errors_match_curve_fit(seed):
    rng = np.random.default_rng(seed)
    x = np.linspace(0, 40, 81)
    y = 100 * np.exp(-K4LN2 * (x - 20.3) ** 2 / 25) + 5 + 0.1 * x + rng.normal(0, 2, x.size)
    fit = peaks.fit_peak_with_errors(x, y, shape="gauss", baseline=True)

    def model(t, offset, slope, a, w, x0):
        return offset + slope * t + a * np.exp(-K4LN2 * (t - x0) ** 2 / w ** 2)

    p = fit.peak
    popt, err = scipy_errors(model, x, y, [p.offset, p.slope, p.amplitude, p.fwhm, p.position])
    ours = fit.errors[[0, 1, 2, 3, 5]]
    np.testing.assert_allclose([p.offset, p.slope, p.amplitude, p.fwhm, p.position], popt,
                               rtol=1e-5, atol=1e-6)
    np.testing.assert_allclose(ours, err, rtol=0.03)
    resid = y - model(x, *popt)
    assert fit.reduced_chi2 == pytest.approx(resid @ resid / (x.size - 5), rel=1e-6)
    assert fit.errors[4] == fit.errors[3] and fit.errors[6] == 0


@pytest.mark.parametrize("mode", [0, 2, 5])
def test_calibration_errors_match_curve_fit(mode):
    rng = np.random.default_rng(10 + mode)
    masses = np.array([1.0, 4.5, 14, 18, 28, 32, 44, 78, 130, 200, 300, 400])
    truth = {0: [2000, 50], 2: [2000, 50, 0.4995], 5: [2.5e-7, -2.5e-5, 6.25e-4]}[mode]
    exact = qxtools.Calibration(mode, truth).mass_to_tof(masses)
    weights = rng.uniform(0.5, 2.0, masses.size)
    samples = exact + rng.normal(0, 0.3, masses.size) / np.sqrt(weights)
    cal = qxtools.Calibration(mode).fit(masses, samples, weights)
    got = cal.errors(masses, samples, weights)

    models = {
        0: lambda m, a, b: a * np.sqrt(m) + b,
        2: lambda m, a, b, c: a * m ** c + b,
        5: lambda m, a, b, c: (np.sqrt(b * b - 4 * a * (c - m)) - b) / (2 * a),
    }
    popt, err = scipy_errors(models[mode], masses, samples, cal.params,
                             sigma=1 / np.sqrt(weights))
    np.testing.assert_allclose(cal.params, popt, rtol=1e-5)
    np.testing.assert_allclose(got.params_std_err, err, rtol=0.03)
    rel = (cal.tof_to_mass(samples) - masses) / masses
    assert got.rms_ppm == pytest.approx(math.sqrt(np.mean(rel ** 2)) * 1e6, rel=1e-9)


def test_pulse_height_errors_match_curve_fit():
    rng = np.random.default_rng(5)
    x = np.linspace(1.05, 9, 160)
    truth = qxtools.PulseHeightFit(np.array([1000.0, 0.5, 2.0, 1.0]), math.nan, math.nan)
    y = truth(x) + rng.normal(0, 5, x.size)
    fit = singleion.fit_phd_with_errors(x, y)

    def model(t, a, s, med, off):
        u = np.clip(t - off, 1e-300, None)
        v = a / (s * 2.506628274631 * u) * np.exp(-np.log(u / med) ** 2 / (2 * s * s))
        return np.where(t - off > 0, v, 0.0)

    popt, err = scipy_errors(model, x, y, fit.fit.params)
    np.testing.assert_allclose(fit.fit.params, popt, rtol=1e-5)
    np.testing.assert_allclose(fit.errors, err, rtol=0.03)


def test_exact_data_have_no_error():
    x = np.linspace(0, 40, 81)
    y = 100 * np.exp(-K4LN2 * (x - 20.3) ** 2 / 25)
    fit = peaks.fit_peak_with_errors(x, y)
    assert np.all(fit.errors < 1e-6)


def test_ion_rate_counts_sparse_windows_and_fits_busy_ones():
    rng = np.random.default_rng(7)
    phd = (1.0, 0.4, 5.0, 0.0)
    bins = 0.1 * (np.arange(500) + 0.5)
    for rate, method in ((0.1, "counted"), (1.0, "fit")):
        waveforms = 100000
        ions = rng.poisson(rate, waveforms)
        heights = [rng.lognormal(math.log(5.0), 0.4, n).sum() for n in ions[ions > 0]]
        counts = np.bincount((np.array(heights) / 0.1).astype(int), minlength=500)[:500]
        got = singleion.ion_rate(bins, counts.astype(float), waveforms, phd)
        assert got.rate_method == method
        assert got.rate == pytest.approx(rate, rel=0.05)
        assert 0 < got.rate_std_err < 0.05 * rate
        assert (got.fitted is None) == (method == "counted")
    with pytest.raises(qxtools.QxError):
        singleion.ion_rate(bins, np.zeros(500), 1000, phd)
