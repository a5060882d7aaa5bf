# SPDX-License-Identifier: MIT
import numpy as np
import pytest
import scipy.signal

import qxtools

K = 4 * np.log(2)


def spectrum(n, peaks, offset=0.0, slope=0.0, sigma=1.0, seed=0):
    rng = np.random.default_rng(seed)
    i = np.arange(n, dtype=float)
    y = offset + slope * i + rng.normal(0, sigma, n)
    for pos, h, w in peaks:
        y += h * np.exp(-K * (i - pos) ** 2 / w ** 2)
    return y


def random_peaks(n, count, seed):
    rng = np.random.default_rng(seed)
    spacing = n / (count + 1)
    return [(spacing * (k + 1) + rng.uniform(-0.15, 0.15) * spacing, rng.uniform(10, 100),
             rng.uniform(3, 8)) for k in range(count)]


@pytest.mark.parametrize("offset,slope,dtype", [(0, 0, np.float64), (50, 0, np.float32),
                                                  (200, 0.01, np.float64)])
def test_same_peaks_as_scipy_with_equivalent_settings(offset, slope, dtype):
    """Given our baseline and noise as its height reference, scipy's find_peaks with a
    prominence of the same threshold and a width of two samples finds the same apexes."""
    n = 20000
    y = spectrum(n, random_peaks(n, 50, 3), offset, slope, 1.0, 4).astype(dtype)
    ours, noise = qxtools.find_peaks(y)
    assert noise == pytest.approx(1.0, rel=0.1)
    assert len(ours) == 50
    detrended = y - np.interp(np.arange(n), [p.apex for p in ours], [p.baseline for p in ours])
    ref, props = scipy.signal.find_peaks(detrended, height=5 * noise, prominence=5 * noise,
                                         width=(2, None), rel_height=0.5)
    assert len(ref) == len(ours)
    np.testing.assert_array_equal(ref, [p.apex for p in ours])
    # Widths at half the height above the baseline (scipy's width line put there by handing it
    # the heights as prominences) agree to a fraction of a sample.
    widths = scipy.signal.peak_widths(
        detrended, ref, rel_height=0.5,
        prominence_data=(detrended[ref], props["left_bases"], props["right_bases"]))[0]
    np.testing.assert_allclose([p.fwhm for p in ours], widths, atol=0.3)


def test_min_distance_matches_scipy_distance():
    y = spectrum(5000, [(1000, 100, 5), (1007, 60, 5), (3000, 80, 4)], sigma=0.5, seed=1)
    ours, _ = qxtools.find_peaks(y, min_distance=10)
    ref, _ = scipy.signal.find_peaks(y, height=20, distance=10)
    assert [p.apex for p in ours] == list(ref)


def test_bad_input():
    with pytest.raises(qxtools.QxError):
        qxtools.find_peaks([1.0, np.nan, 2.0, 1.0])
    with pytest.raises(ValueError):
        qxtools.find_peaks([1.0, 2.0])
    peaks, _ = qxtools.find_peaks(np.full(1000, 3.0))
    assert peaks == []
