# SPDX-License-Identifier: MIT
"""qxtools.dask on a cluster of two worker processes equals the serial computation exactly."""
import numpy as np
import pytest

import qxtools

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")
h5py = pytest.importorskip("h5py")
import dask.array as da  # noqa: E402

import qxtools.dask as qd  # noqa: E402

# Debian's tornado warns about the way this distributed starts its event loop.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

# Mass m sits at sample 10 * sqrt(m) under CAL; OTHER moves every window elsewhere.
CAL = qxtools.Calibration(0, [10.0, 0.0])
OTHER = qxtools.Calibration(0, [9.0, 7.0])
WINDOWS = [(100.0, 400.0), (900.0, 1444.0), (2025.0, 2500.0), (16.0, 49.0)]
OPTIONS = {"BaselineAndThresholdFromData": 0, "Baseline": 0.0, "Threshold": 6.0,
           "NbrBits": 8, "FullScale": 255.0}
TIME, SAMPLES, BLOCK = 240, 600, 25  # blocks of unequal length: the last one is shorter


def synthetic_waveforms(seed=7):
    """Whole-number waveforms: noise below the threshold and single-ion pulses of random
    height at random times, more of them at later masses."""
    rng = np.random.default_rng(seed)
    w = rng.integers(0, 3, size=(TIME, SAMPLES)).astype(np.float32)
    for t in range(TIME):
        for _ in range(rng.poisson(6)):
            at = int(rng.integers(0, SAMPLES - 4))
            w[t, at:at + 3] += np.round(rng.lognormal(3.0, 0.4) * np.array([0.5, 1.0, 0.5]))
    return w


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.fixture(scope="module")
def spectra(tmp_path_factory):
    """The waveforms, and the same read lazily from an HDF5 file in blocks of BLOCK spectra
    split into two along the samples too (which the functions must undo)."""
    w = synthetic_waveforms()
    path = tmp_path_factory.mktemp("dask") / "run.h5"
    with h5py.File(path, "w") as f:
        f["spectra"] = w
    f = h5py.File(path, "r")
    yield w, da.from_array(f["spectra"], chunks=(BLOCK, SAMPLES // 2))
    f.close()


def serial_histograms(w, calibration, amplitude=False):
    with qxtools.SingleIonProcessor(WINDOWS, options=OPTIONS, calibration=calibration) as sip:
        sip.process(w)
        return [sip.histogram(i, amplitude=amplitude) for i in range(len(WINDOWS))]


def test_cluster_results_equal_the_serial_ones(client, spectra):
    w, lazy = spectra
    assert len(client.scheduler_info()["workers"]) == 2
    # Tasks of different calibrations and of both kinds share the workers in one run, so a
    # task that relied on state left by another would give a wrong block.
    results = {
        "sums": qd.integrate(lazy, WINDOWS, CAL),
        "sums other": qd.integrate(lazy, WINDOWS, OTHER, fractional=True, scale=0.5),
        "signal": qd.single_ion_histograms(lazy, WINDOWS, options=OPTIONS, calibration=CAL),
        "signal other": qd.single_ion_histograms(lazy, WINDOWS, options=OPTIONS,
                                                 calibration=OTHER),
        "amplitude": qd.single_ion_histograms(lazy, WINDOWS, options=OPTIONS, calibration=CAL,
                                              amplitude=True),
        "summed": qd.sum_spectrum(lazy),
        "peaks": qd.peak_table(lazy, lambda y, count: np.argsort(y, kind="stable")[-count:],
                               count=5),
        "table": qd.peak_table(lazy, calibration=CAL, threshold=2.0),
    }
    with distributed.get_task_stream(client) as stream:
        got = client.compute(results, sync=True)
    assert len({task["worker"] for task in stream.data}) == 2, "one worker did all the work"
    assert got["sums"].shape == (TIME, len(WINDOWS))

    np.testing.assert_array_equal(got["sums"], qxtools.integrate(w, WINDOWS, CAL))
    np.testing.assert_array_equal(got["sums other"], qxtools.integrate(w, WINDOWS, OTHER,
                                                                       fractional=True,
                                                                       scale=0.5))
    for key, cal, amp in (("signal", CAL, False), ("signal other", OTHER, False),
                          ("amplitude", CAL, True)):
        serial = serial_histograms(w, cal, amp)
        assert len(got[key]) == len(serial)
        for k, (mine, ref) in enumerate(zip(got[key], serial)):
            np.testing.assert_array_equal(mine.values, ref.values, err_msg=f"{key} {k}")
            np.testing.assert_array_equal(mine.counts, ref.counts, err_msg=f"{key} {k}")
            assert mine.spectra == ref.spectra == TIME
            # The library forms its mean from integer bin keys; ours from the bin values.
            assert mine.mean == pytest.approx(ref.mean, rel=1e-9, abs=0.0)
        assert sum(h.counts.sum() for h in serial) > TIME // 2  # the windows saw events
    # Whole numbers: the sum in blocks is exact.
    summed = w.sum(axis=0, dtype=np.float64)
    np.testing.assert_array_equal(got["summed"], summed)
    np.testing.assert_array_equal(got["peaks"], np.argsort(summed, kind="stable")[-5:])
    # The package's peak table by default, computed in a worker and sent back whole.
    table = qxtools.peak_table(summed, CAL, threshold=2.0)
    assert len(table.peaks) > 5 and got["table"].as_dict() == table.as_dict()


def test_blocks_of_one_and_of_all_spectra_agree():
    # Locally (threads): the merge of partial histograms does not depend on the blocking.
    w = synthetic_waveforms(seed=3)[:60]
    whole = qd.single_ion_histograms(w, WINDOWS, options=OPTIONS, calibration=CAL)
    single = qd.single_ion_histograms(da.from_array(w, chunks=(1, -1)), WINDOWS,
                                      options=OPTIONS, calibration=CAL)
    for a, b in zip(*dask.compute(whole, single)):
        np.testing.assert_array_equal(a.values, b.values)
        np.testing.assert_array_equal(a.counts, b.counts)
        assert a.spectra == b.spectra == 60


def test_arguments_that_cannot_be_right():
    w = np.zeros((4, 50), dtype=np.float32)
    cases = [
        (lambda: qd.integrate(np.zeros(50), WINDOWS, CAL), ValueError, "2-D"),
        (lambda: qd.integrate(w, [1.0, 2.0], CAL), ValueError, "windows"),
        (lambda: qd.integrate(w, WINDOWS, (0, [10.0, 0.0])), TypeError, "Calibration"),
        (lambda: qd.integrate(w.astype(complex), WINDOWS, CAL), ValueError, "real"),
        (lambda: qd.single_ion_histograms(w, [(5.0, 1.0)]), ValueError, "lo <= hi"),
        (lambda: qd.single_ion_histograms(w, [(-1.0, 1.0)]), ValueError, "lo <= hi"),
        (lambda: qd.single_ion_histograms(w, [(1.0, np.nan)]), ValueError, "finite"),
        (lambda: qd.peak_table(w, 42), TypeError, "detect"),
    ]
    for make, error, text in cases:
        with pytest.raises(error, match=text):
            make()
