# SPDX-License-Identifier: MIT
"""The package's conventions: arguments that cannot be right raise ValueError; a refusal of the
library raises QxError with a text that says what is wrong; the optional imports stay out."""
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import qxtools

NAN = math.nan
CAL = qxtools.Calibration(0, [2000.0, 50.0])


@pytest.mark.parametrize("call,text", [
    (lambda: qxtools.decompose(-46.0, "CHO"), "target"),
    (lambda: qxtools.decompose(46.0, "CHO", ppm=NAN), "ppm"),
    (lambda: qxtools.decompose(46.0, "CHO", tolerance=-1), "tolerance"),
    (lambda: qxtools.decompose(46.0, {"A": -1.0}), "elements"),
    (lambda: qxtools.decompose(46.0, "CHO", filters=[("C", NAN, 3)]), "min"),
    (lambda: qxtools.decompose(46.0, "CHO", filters=[("C", 4, 3)]), "min above max"),
    (lambda: qxtools.decompose(46.0, "CHO", rules=["octet"]), "rules"),
    (lambda: qxtools.decompose(46.0, "CHO", isotopes=[NAN]), "isotopes"),
    (lambda: qxtools.ion_mz("[M+H]+", -5.0), "neutral_mass"),
    (lambda: qxtools.ion_neutral_mass("[M+H]+", NAN), "mz"),
    (lambda: qxtools.isotope_pattern("C6", limit=NAN), "limit"),
    (lambda: qxtools.isotope_pattern("C6", limit=5.0), "not percent"),
    (lambda: qxtools.isotope_deviation("C6", [NAN]), "measured"),
    (lambda: CAL.fit([-18.0, 28.0], [1.0, 2.0]), "positive"),
    (lambda: CAL.fit([0.0, 28.0], [1.0, 2.0]), "positive"),
    (lambda: CAL.fit([18.0, NAN], [1.0, 2.0]), "positive and finite"),
    (lambda: CAL.fit([18.0, 28.0], [1.0, 2.0], weights=[1.0, -1.0]), "weights"),
    (lambda: CAL.mass_to_tof(-1.0), "negative"),
    (lambda: qxtools.Calibration(0, [1.0, NAN]), "finite"),
    (lambda: qxtools.Calibration(0.5), "whole number"),
    (lambda: qxtools.Calibration.from_spectrum(np.ones(100), sample_interval=0), "sample_int"),
    (lambda: qxtools.fit_peak([0.0, 2.0, 1.0], [1.0, 3.0, 1.0]), "ascending"),
    (lambda: qxtools.fit_peak([0.0, NAN, 1.0], [1.0, 3.0, 1.0]), "finite"),
    (lambda: qxtools.fit_peak(np.ones(9), start=[0, 0, 1, 1, 1, NAN, 0]), "start"),
    (lambda: qxtools.multi_peak_fit(None, np.ones(9), [4.0], fwhm=-1.0), "fwhm"),
    (lambda: qxtools.multi_peak_fit(None, np.ones(9), [4.0], fwhm=(1, 2, 3)), "fwhm"),
    (lambda: qxtools.multi_peak_fit(None, np.ones(9), [4.0], mu=2.0), "mu"),
    (lambda: qxtools.multi_peak_fit(None, np.ones(9), [NAN]), "positions"),
    (lambda: qxtools.fit_resolution([-1.0, 2.0, 3.0], [1.0, 2.0, 3.0]), "mass"),
    (lambda: qxtools.find_peaks(np.ones(10), threshold=NAN), "threshold"),
    (lambda: qxtools.find_peaks(np.ones(10), min_width=0), "min_width"),
    (lambda: qxtools.fit_phd([1.0, NAN], [1.0, 2.0]), "intensity"),
    (lambda: qxtools.SingleIonProcessor([(-1.0, 2.0)]), "windows"),
    (lambda: qxtools.SingleIonProcessor([(3.0, 2.0)]), "windows"),
    (lambda: qxtools.SingleIonProcessor([(1.0, 2.0)], spec_types=[-1]), "spec_types"),
    (lambda: qxtools.integrate(np.ones(10), [(-1.0, 2.0)], CAL), "windows"),
    (lambda: qxtools.value_to_index(1.0, NAN, 2.0), "minimum"),
    (lambda: qxtools.image(np.ones((2, 2)), "plasma"), "palette"),
    (lambda: qxtools.demultiplex(np.ones(10), 27), "2\\*\\*26"),
])
def test_arguments_that_cannot_be_right(call, text):
    with pytest.raises(ValueError, match=text):
        call()


@pytest.mark.parametrize("call,cls,text", [
    (lambda: qxtools.mass("H2o"), qxtools.QxInvalidFormula, "not recognized"),
    (lambda: qxtools.ion_mz("[M+Qq]+", 10.0), qxtools.QxError, "Qq"),
    (lambda: qxtools.fit_peak(np.exp(-np.arange(20.0))), qxtools.QxError, "no maximum of y inside"),
    (lambda: qxtools.estimate_peak(np.arange(20.0)), qxtools.QxError, "no maximum of y inside"),
    (lambda: qxtools.isotope_pattern("C100", limit=0.5), qxtools.QxError, "abundance limit"),
    (lambda: CAL.fit([5.0, 5.0, 5.0], [1.0, 2.0, 3.0]), qxtools.QxError, "did not converge"),
    (lambda: qxtools.Calibration(9), qxtools.QxOutOfBounds, "0..5"),
    (lambda: qxtools.Calibration.from_spectrum(np.ones(100), peaks=1), qxtools.QxError,
     "nbrPeaks 1 below 2"),
    (lambda: qxtools.find_peaks([1.0, NAN, 2.0, 1.0]), qxtools.QxError, "not finite"),
    (lambda: qxtools.fit_phd(np.linspace(1, 9, 50), np.exp(-np.linspace(1, 9, 50))),
     qxtools.QxError, "no pulse-height fit"),
])
def test_refusals_say_what_is_wrong(call, cls, text):
    with pytest.raises(cls, match=text) as info:
        call()
    # The text never stands as the bare name of a return code.
    assert info.value.text not in ("Error", "Invalid parameter", "Invalid value")
    assert "Error (5)" not in str(info.value)


def test_library_text_does_not_outlive_its_call():
    # A refusal with a text of its own, then one without: the second must not show the first.
    with pytest.raises(qxtools.QxInvalidFormula):
        qxtools.mass("Xq")
    with pytest.raises(qxtools.QxError) as info:
        qxtools.fit_peak(np.exp(-np.arange(20.0)))
    assert "Xq" not in str(info.value)


def test_x_before_y_everywhere():
    x = np.linspace(0, 40, 161)
    y = qxtools.Peak(0, 0, 10, 3, 3, 20.3, 0)(x)
    by_x = qxtools.fit_peak(x, y)
    assert by_x.position == pytest.approx(20.3, abs=1e-6)
    # One array is the values over their indices, as plot(y) reads it.
    assert qxtools.fit_peak(y).position == pytest.approx(20.3 * 4, abs=1e-4)
    assert qxtools.fit_peak(None, y).position == pytest.approx(20.3 * 4, abs=1e-4)
    assert qxtools.fit_peak_with_errors(x, y).peak.position == pytest.approx(20.3, abs=1e-6)
    assert qxtools.estimate_peak(x, y).position == pytest.approx(20.3, abs=0.05)
    group = qxtools.multi_peak_fit(x, y, [20.0], fwhm=2.0, fit_shift=True)
    assert group.positions[0] + group.shift == pytest.approx(20.3, abs=1e-4)
    # The field names of the JSON of `qx peakfit`.
    assert {"fwhm_left", "fwhm_right"} <= set(qxtools.Peak.__dataclass_fields__)
    assert {"fwhm_left", "fwhm_right"} <= set(qxtools.PeakGroup.__dataclass_fields__)


def test_import_stays_light():
    code = ("import sys, qxtools; heavy = {'matplotlib', 'h5py', 'dask', 'distributed'}; "
            "print(sorted(heavy & set(sys.modules)))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True, env=dict(os.environ)).stdout
    assert out.strip() == "[]"
