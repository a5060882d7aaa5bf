# SPDX-License-Identifier: MIT
import numpy as np
import pytest

import qxtools

# One instrument (i ~ 2000*sqrt(m) + 50) in each law, indexed by mode.
PARAMS = [[2000, 50], [1e5, 100], [2000, 50, 0.49], [2000, 50, 1e-6, 200],
          [2000, 50, -5e-6, 0.001, -0.1], [2.5e-7, -2.5e-5, 6.25e-4]]
MASSES = np.array([1, 4.5, 14, 18, 28, 44, 78, 130, 200, 400])
LAWS = ["i = p1*sqrt(m) + p2", "i = p1*1/sqrt(m) + p2", "i = p1*m^p3 + p2",
        "i = p1*sqrt(m) + p2 + p3*(m-p4)^2", "i = p1*sqrt(m) + p2 + p3*m^2 + p4*m + p5",
        "m = p1*i^2 + p2*i + p3"]


@pytest.mark.parametrize("mode", range(6))
def test_modes_convert_both_ways(mode):
    cal = qxtools.Calibration(mode, PARAMS[mode])
    assert cal.description == LAWS[mode]
    assert qxtools.mode_info(mode) == (LAWS[mode], len(PARAMS[mode]))
    tof = cal.mass_to_tof(MASSES)
    assert tof.shape == MASSES.shape and tof.dtype == np.float64
    np.testing.assert_allclose(cal.tof_to_mass(tof), MASSES, rtol=1e-7)


def test_square_root_law_values_and_shapes():
    cal = qxtools.Calibration(0, [2000.0, 50.0])
    assert cal.mass_to_tof(4.0) == 4050.0
    assert isinstance(cal.tof_to_mass(4050.0), float)
    grid = np.array([[4050.0, 6050.0], [8050.0, 2050.0]], dtype=np.float32)
    np.testing.assert_allclose(cal.tof_to_mass(grid), [[4, 9], [16, 1]])
    strided = np.arange(2050.0, 10050.0, 1000.0)[::2]  # non-contiguous view
    np.testing.assert_allclose(cal.tof_to_mass(strided), ((strided - 50) / 2000) ** 2)


@pytest.mark.parametrize("mode", range(6))
def test_fit_recovers_known_parameters(mode):
    truth = qxtools.Calibration(mode, PARAMS[mode])
    # Rounded positions: an exact fit counts as a failure in the modes refusing outcome 0.
    tof = np.round(truth.mass_to_tof(MASSES) * 1e6) / 1e6
    cal = qxtools.Calibration(mode).fit(MASSES, tof)
    if mode != 4:  # mode 4 has no joint fit: only its curve comes close
        np.testing.assert_allclose(cal.params, PARAMS[mode], rtol=1e-5)
    np.testing.assert_allclose(cal.tof_to_mass(tof), MASSES, atol=1e-3 if mode == 4 else 1e-6)


def test_objects_do_not_disturb_each_other():
    a = qxtools.Calibration(0, [2000.0, 50.0])
    b = qxtools.Calibration(5, PARAMS[5])
    assert b.tof_to_mass(4050.0) == pytest.approx(4.0, rel=1e-9)
    assert a.mass_to_tof(4.0) == 4050.0


def test_weights_take_a_point_out():
    tof = qxtools.Calibration(0, [2000.0, 50.0]).mass_to_tof(MASSES)
    tof[3] += 40.0  # a wild point
    w = np.ones(MASSES.size)
    w[3] = 0
    cal = qxtools.Calibration(0).fit(MASSES, tof, weights=w)
    np.testing.assert_allclose(cal.params, [2000, 50], rtol=1e-9)
    assert not np.allclose(qxtools.Calibration(0).fit(MASSES, tof).params, [2000, 50])


def test_refusals():
    with pytest.raises(qxtools.QxOutOfBounds):
        qxtools.Calibration(6)
    with pytest.raises(ValueError, match="2 parameters"):
        qxtools.Calibration(0, [1.0, 2.0, 3.0])
    cal = qxtools.Calibration(0, [2000.0, 50.0])
    with pytest.raises(ValueError, match="differ in shape"):
        cal.fit(MASSES, MASSES[:-1])
    with pytest.raises(ValueError, match="1-D"):
        cal.fit(MASSES.reshape(2, 5), MASSES.reshape(2, 5))
    with pytest.raises(qxtools.QxError) as info:  # all masses equal
        cal.fit([5.0, 5.0, 5.0], [1.0, 2.0, 3.0])
    assert info.value.code == 5
    assert cal.params.tolist() == [2000.0, 50.0]  # unchanged by the failed fit


def test_brute_force_finds_square_root_law():
    # A residual-gas spectrum under i = 1701.3*sqrt(m) + 301.7, with ringing at the start.
    p1, p2 = 1701.3, 301.7
    ions = [(2.01565, 300), (4.00260, 200), (14.00307, 150), (15.99491, 250), (17.00274, 400),
            (18.01056, 1200), (27.99491, 500), (28.00615, 3000), (31.98983, 800),
            (39.96238, 350), (43.98983, 180), (19.99244, 60)]
    i = np.arange(14000)
    spectrum = 2 + np.sin(0.37 * i)
    for m, h in ions:
        centre = p1 * np.sqrt(m) + p2
        near = np.abs(i - centre) <= 20
        spectrum[near] += h * np.exp(-0.5 * ((i[near] - centre) / 1.5) ** 2)
    spectrum[:2500] += 5000 * np.abs(np.cos(0.05 * i[:2500]))
    cal = qxtools.Calibration.from_spectrum(spectrum, peaks=10, blanking_time=2000)
    assert cal.mode == 0
    assert cal.params[0] == pytest.approx(p1, rel=0.005)
    assert cal.params[1] == pytest.approx(p2, abs=10)
    with pytest.raises(qxtools.QxError):
        qxtools.Calibration.from_spectrum(spectrum, peaks=1)
