# SPDX-License-Identifier: MIT
import numpy as np
import pytest

import qxtools


def sampled(peak, x):
    return np.array([peak(v) for v in x])


@pytest.mark.parametrize("shape,asymmetric,baseline,truth", [
    ("gauss", False, False, qxtools.Peak(0, 0, 10, 3, 3, 20.3, 0)),
    ("lorentz", False, False, qxtools.Peak(0, 0, 8, 2.5, 2.5, 24.6, 1)),
    ("mixture", False, True, qxtools.Peak(2, 0.05, 10, 3, 3, 20.3, 0.4)),
    ("gauss", True, False, qxtools.Peak(0, 0, 10, 2, 4, 22.1, 0)),
])
def test_fit_peak_recovers_the_peak(shape, asymmetric, baseline, truth):
    x = np.linspace(0, 50, 201)
    fit = qxtools.fit_peak(x, truth(x), shape=shape, asymmetric=asymmetric, baseline=baseline)
    np.testing.assert_allclose(fit.params, truth.params, rtol=1e-5, atol=1e-6)


def test_fit_peak_dtypes_and_default_abscissa():
    truth = qxtools.Peak(0, 0, 10, 3, 3, 20.3, 0)
    y = truth(np.arange(50.0))
    as_float32 = qxtools.fit_peak(y.astype(np.float32))  # indices 0..n-1
    assert as_float32.position == pytest.approx(20.3, abs=1e-4)
    doubled = np.repeat(y, 2)[::2]  # non-contiguous view of the same values
    assert qxtools.fit_peak(doubled).position == pytest.approx(20.3, abs=1e-9)
    est = qxtools.estimate_peak(y)
    assert est.position == pytest.approx(20.3, abs=1e-9)  # exact for a sampled Gaussian
    assert truth(20.3) == 10.0
    assert truth.fwhm == 3.0


def test_fit_peak_refusals():
    y = np.exp(-np.arange(20.0))  # maximum on the first point
    with pytest.raises(qxtools.QxError):
        qxtools.fit_peak(y)
    with pytest.raises(ValueError, match="shape"):
        qxtools.fit_peak(np.ones(9), shape="square")
    with pytest.raises(ValueError, match="1-D"):
        qxtools.fit_peak(np.ones((3, 3)))
    with pytest.raises(ValueError, match="differ in shape"):
        qxtools.fit_peak(np.arange(8.0), np.ones(9))
    with pytest.raises(ValueError, match="seven"):
        qxtools.fit_peak(np.ones(9), start=[1, 2, 3])


def test_multi_peak_fit_recovers_a_group():
    positions = [100.2, 103.1, 107.0]
    truth = qxtools.PeakGroup(np.array(positions), np.array([10.0, 20, 5]), 3, 0.02, 0.8, 1.3,
                              0.35, 0.12)
    x = 95 + 0.075 * np.arange(200)
    y = truth(x)
    fit = qxtools.multi_peak_fit(x, y, positions, shape="mixture", asymmetric=True, fwhm=1.0,
                                 fit_baseline=True, fit_mu=True, fit_shift=True)
    np.testing.assert_allclose(fit.amplitudes, truth.amplitudes, rtol=1e-5)
    for name in ("offset", "slope", "fwhm_left", "fwhm_right", "mu", "shift"):
        assert getattr(fit, name) == pytest.approx(getattr(truth, name), rel=1e-5, abs=1e-7)
    np.testing.assert_allclose(fit(x), y, atol=1e-6)
    with pytest.raises(ValueError, match="differ in shape"):
        qxtools.multi_peak_fit(x, y, positions, amplitudes=[1.0, 2.0])


def test_fit_resolution():
    mass = 20 + 35.0 * np.arange(12)
    truth = qxtools.ResolutionCurve(6000, 150, 40)
    assert truth(150.0) == pytest.approx(3000)
    fit = qxtools.fit_resolution(mass, truth(mass), r0=5000, m0=120, dm=30)
    assert (fit.r0, fit.m0, fit.dm) == pytest.approx((6000, 150, 40), rel=1e-8)
    fit = qxtools.fit_resolution(mass, truth(mass))  # start values from the data
    assert (fit.r0, fit.m0, fit.dm) == pytest.approx((6000, 150, 40), rel=1e-6)
    with pytest.raises(ValueError, match="at least 3"):
        qxtools.fit_resolution(mass[:2], truth(mass[:2]))
