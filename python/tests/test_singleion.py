# SPDX-License-Identifier: MIT
import math

import numpy as np
import pytest

import qxtools

# Mass m sits at sample 10 * sqrt(m): the window (100, 400) covers samples 100..200.
CAL = qxtools.Calibration(0, [10.0, 0.0])


def waveforms(n, height=50.0, at=150, samples=400):
    """n waveforms at 0 with one event of `height` (units of the full scale) at sample `at`."""
    w = np.zeros((n, samples), dtype=np.float32)
    w[:, at:at + 3] = height
    return w


def test_process_and_read_histograms():
    with qxtools.SingleIonProcessor([(100, 400), (900, 1600)], calibration=CAL) as sip:
        base, thr = sip.process(waveforms(5))
        assert base.shape == thr.shape == (5,)
        signal, amp = sip.histogram(0), sip.histogram(0, amplitude=True)
        for h in (signal, amp):
            assert h.spectra == 5
            assert h.values.dtype == np.float32 and h.counts.dtype == np.uint32
            assert h.counts.sum() == 5 and h.values.size == 1
            assert h.mean == pytest.approx(float(h.values[0]), rel=1e-6)
        assert signal.values[0] > amp.values[0] > 0
        empty = sip.histogram(1)  # no event in the second window
        assert empty.counts.sum() == 0 or empty.values.tolist() == [0.0]
        # One waveform at a time, float64 or a non-contiguous view, counts the same.
        sip.reset()
        assert sip.histogram(0).spectra == 0
        wide = np.repeat(waveforms(3).astype(np.float64), 2, axis=1)[:, ::2]
        sip.process(wide)
        b, t = sip.process(waveforms(1)[0])
        assert isinstance(b, float) and isinstance(t, float)
        again = sip.histogram(0)
        np.testing.assert_array_equal(again.values, signal.values)
        assert again.counts.tolist() == [4] and again.spectra == 4
        total = sip.sum_histogram(0)
        np.testing.assert_array_equal(total.values, again.values)
        assert total.counts.sum() == again.counts.sum() + empty.counts.sum()


def test_options_and_refusals():
    with qxtools.SingleIonProcessor([(100, 400)], spec_types=[0]) as sip:
        sip.set_option("NbrBits", 11.5)
        sip.set_option("FullScale", 250.0, spec_type=0)
        with pytest.raises(qxtools.QxInvalidValue) as info:
            sip.set_option("NoSuchOption", 1.0)
        assert info.value.code == 11 and "NoSuchOption" in str(info.value)
        with pytest.raises(qxtools.QxInvalidValue):
            sip.set_option("FullScale", 1.0, spec_type=1)  # no histogram of type 1
        with pytest.raises(qxtools.QxOutOfBounds):
            sip.set_option("Threshold", 1.0, spec_type=-2)
        with pytest.raises(qxtools.QxOutOfBounds):
            sip.process(waveforms(1), spec_type=3)
        with pytest.raises(qxtools.QxError):
            sip.histogram(1)
        with pytest.raises(ValueError, match="2-D"):
            sip.process(np.zeros((2, 2, 2)))
        with pytest.raises(qxtools.QxError):  # only one processor at a time
            qxtools.SingleIonProcessor([(1, 2)])
    with pytest.raises(ValueError, match="closed"):
        sip.histogram(0)
    with pytest.raises(ValueError, match="windows"):
        qxtools.SingleIonProcessor([1, 2])


def test_context_manager_cleans_up_on_an_exception():
    with pytest.raises(RuntimeError):
        with qxtools.SingleIonProcessor([(100, 400)]) as sip:
            raise RuntimeError("boom")
    assert sip.closed
    # A refused option in the constructor releases the processor it created.
    with pytest.raises(qxtools.QxInvalidValue):
        qxtools.SingleIonProcessor([(100, 400)], options={"Bogus": 1})
    with qxtools.SingleIonProcessor([(100, 400)]) as again:
        assert not again.closed
    again.close()  # a second close does nothing
    forgotten = qxtools.SingleIonProcessor([(100, 400)])
    del forgotten  # released when the object goes
    qxtools.SingleIonProcessor([(100, 400)]).close()


PHD = (1000.0, 0.5, 2.0, 1.0)


def test_pulse_height_function_and_fit():
    ref = qxtools.PulseHeightFit(np.array([1.0, 1, 1, 0]), math.nan, math.nan)
    assert ref(1.0) == pytest.approx(1 / 2.506628274631, rel=1e-12)
    assert ref(np.array([0.0, -1.0])).tolist() == [0.0, 0.0]
    truth = qxtools.PulseHeightFit(np.array(PHD), math.nan, math.nan)
    x = np.linspace(1.05, 12, 120)
    fit = qxtools.fit_phd(x, truth(x))
    np.testing.assert_allclose(fit.params, PHD, rtol=1e-4)
    assert fit.peak == pytest.approx(1 + 2 * math.exp(-0.25), rel=1e-4)
    assert fit.fwhm == pytest.approx(1.9417188609, rel=1e-4)
    with pytest.raises(qxtools.QxError):  # the gate fit finds no apex
        qxtools.fit_phd(x, np.exp(-x))
    with pytest.raises(ValueError, match="differ in shape"):
        qxtools.fit_phd(x, x[:-1])


def test_rate_fit_recovers_a_poisson_mixture():
    # Pulse heights of waveforms with a Poisson number of ions, each log-normal (median 5).
    rate, phd = 1.0, (1.0, 0.4, 5.0, 0.0)
    rng = np.random.default_rng(11)
    ions = rng.poisson(rate, 200000)
    each = rng.lognormal(np.log(5.0), 0.4, ions.sum())
    heights = np.bincount(np.repeat(np.arange(ions.size), ions), weights=each,
                          minlength=ions.size)[ions > 0]
    counts, _ = np.histogram(heights, bins=250, range=(0, 25))
    intensity = 0.1 * (np.arange(250) + 0.5)
    fit = qxtools.fit_rate(intensity, counts, phd)
    assert fit.rate == pytest.approx(rate, rel=0.03)
    assert fit.fitted.sum() == pytest.approx(counts.sum(), rel=0.01)
    assert fit.components.ndim == 2 and fit.components.shape[0] >= 4
    assert fit.components.shape[1] == intensity.size
    np.testing.assert_allclose(fit.components.sum(axis=0), fit.fitted, rtol=1e-9, atol=1e-9)
    with pytest.raises(ValueError, match="four"):
        qxtools.fit_rate(intensity, counts, [1.0, 2.0])
    with pytest.raises(qxtools.QxError):  # no counts at all
        qxtools.fit_rate(intensity, np.zeros(250), phd)
