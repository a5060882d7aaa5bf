# SPDX-License-Identifier: MIT
"""qxtools.peak_table on synthetic spectra of known ions under a known law, and against the
table `qx peaks --json` builds of the same spectrum when the tool is at hand."""
import json
import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

import qxtools

ME = 5.48579909065e-4
P1, P2 = 2800.0, -150.0
IONS = ["CH3", "H3O", "C2H3", "C3H5", "C2H5O", "C5H5", "C6H7", "C7H9", "C4H9O", "C3H7O", "C8H9"]
CALIBRANTS = [f + "+" for f in IONS[:6]]


def synthetic(n=40000, seed=1, sigma=2.0):
    rng = np.random.default_rng(seed)
    i = np.arange(n)
    y = rng.normal(100, sigma, n)
    truth = []
    for f in IONS:
        mz = qxtools.mass(f) - ME
        pos = P1 * np.sqrt(mz) + P2
        w = pos / 3000.0
        h = rng.uniform(150, 400) * sigma
        y += h * np.exp(-4 * np.log(2) * (i - pos) ** 2 / w ** 2)
        truth.append((f, mz, pos))
    return np.round(y, 4), truth  # as written to the tool's table


@pytest.fixture(scope="module")
def data():
    return synthetic()


def nearest(table, mz):
    return min(table.peaks, key=lambda p: abs(p.mz - mz))


@pytest.mark.parametrize("calibration,extra", [
    (qxtools.Calibration(0, [P1, P2]), {}),
    ("auto", {"wide": True}),
])
def test_known_ions_found_calibrated_and_assigned(data, calibration, extra):
    y, truth = data
    table = qxtools.peak_table(y, calibration, calibrants=CALIBRANTS, elements="C,H,N,O", ppm=5,
                               **extra)
    assert table.calibrated and len(table.peaks) == len(IONS)
    for f, mz, pos in truth:
        p = nearest(table, mz)
        err = (p.mz - mz) / mz * 1e6
        assert abs(err) < 2, f"{f}+ {err:.2f} ppm off"
        assert p.formula == f + "+" and p.fitted
        assert p.error_ppm == pytest.approx(err, abs=0.01)
        assert abs(p.sample - pos) < 0.05 * pos / 3000 + 0.05
        assert p.resolving_power == pytest.approx(1500, rel=0.05)  # m/dm = t/(2 dt)
    assert all(c.found for c in table.calibrants) and table.rms_ppm < 2
    if calibration == "auto":
        assert table.calibration.mode == 0
        np.testing.assert_allclose(table.calibration.params, [P1, P2], rtol=1e-4, atol=0.05)
    assert table.warnings == []
    doc = table.as_dict()
    assert set(doc["peaks"][0]) >= {"sample", "mz", "fwhm_u", "resolving_power", "formula",
                                    "error_ppm", "snr", "fitted", "overlaps", "fwhm_samples"}


def test_mass_axis_ions_and_rules(data):
    y, truth = data
    mz_axis = ((np.arange(y.size) - P2) / P1) ** 2
    table = qxtools.peak_table(y, mass_axis=mz_axis, calibrants=CALIBRANTS)
    assert table.calibration is None and table.calibrated
    assert all(c.found for c in table.calibrants) and table.rms_ppm < 2
    for f, mz, pos in truth:
        assert abs(nearest(table, mz).mz - mz) / mz < 5e-6
    # The same peaks read as protonated molecules: C7H9+ is [C7H8+H]+.
    table = qxtools.peak_table(y, qxtools.Calibration(0, [P1, P2]), elements="CHNO", ppm=5,
                               ion="[M+H]+")
    assert nearest(table, qxtools.mass("C7H9") - ME).formula == "[C7H8+H]+"
    # Without rules (the default) CH3+ is M+ of the radical CH3, which the RDBE rule drops.
    no_rules = qxtools.peak_table(y, qxtools.Calibration(0, [P1, P2]), elements="CHNO", ppm=5)
    with_rules = qxtools.peak_table(y, qxtools.Calibration(0, [P1, P2]), elements="CHNO", ppm=5,
                                    rules=["rdbe"])
    ch3 = qxtools.mass("CH3") - ME
    assert nearest(no_rules, ch3).formula == "CH3+"
    assert nearest(with_rules, ch3).formula is None


def test_without_mass_axis_and_without_peaks():
    y, _ = synthetic(n=5000)
    table = qxtools.peak_table(y)
    assert not table.calibrated and all(p.mz is None for p in table.peaks)
    assert "calibration" not in table.as_dict()
    empty = qxtools.peak_table(np.full(1000, 3.0))
    assert empty.peaks == [] and "constant" in empty.warnings[0]
    auto = qxtools.peak_table(synthetic(n=40000)[0], "auto", wide=True)
    assert any("no calibrants" in w for w in auto.warnings)


@pytest.mark.parametrize("kwargs,text", [
    ({"elements": "CHO"}, "ppm > 0"),
    ({"calibration": "bogus"}, "neither"),
    ({"calibration": qxtools.Calibration(0, [P1, P2]), "mass_axis": np.ones(100)}, "not both"),
    ({"mass_axis": np.ones(99)}, "differ in shape"),
    ({"calibrant_ppm": float("nan")}, "calibrant_ppm"),
    ({"shape": "square"}, "shape"),
    ({"index": 3}, "HDF5"),
    ({"autocal_peaks": 1}, "autocal_peaks"),
])
def test_arguments_that_cannot_be_right(kwargs, text):
    with pytest.raises(ValueError, match=text):
        qxtools.peak_table(np.ones(100), **kwargs)
    with pytest.raises(ValueError, match="finite"):
        qxtools.peak_table([1.0, np.nan, 2.0, 1.0])
    with pytest.raises(qxtools.QxInvalidFormula, match="recognized"):
        qxtools.peak_table(np.ones(100), calibrants=["Xq+"])


def _qx() -> str | None:
    found = os.environ.get("QX")
    if found:
        return found
    repo = pathlib.Path(__file__).resolve().parents[2]
    for tree in ("build", "build-release"):
        for sub in ("tools/qx", "qx"):
            if (repo / tree / sub).is_file():
                return str(repo / tree / sub)
    return shutil.which("qx")


@pytest.mark.skipif(_qx() is None, reason="the qx tool is not built")
@pytest.mark.parametrize("cli,kwargs", [
    (["--calibration", f"0:{P1},{P2}"], {"calibration": qxtools.Calibration(0, [P1, P2])}),
    (["--autocal", "--wide", "--calibrants", ",".join(CALIBRANTS)],
     {"calibration": "auto", "wide": True, "calibrants": CALIBRANTS}),
    (["--shape", "asym-gauss"], {"asymmetric": True}),
])
def test_same_table_as_the_cli(data, tmp_path, cli, kwargs):
    y, _ = data
    path = tmp_path / "spectrum.csv"
    np.savetxt(path, y, fmt="%.4f")
    run = subprocess.run([_qx(), "peaks", str(path), *cli, "--elements", "C,H,N,O", "--ppm", "5",
                          "--json"], capture_output=True, text=True, check=True)
    doc = json.loads(run.stdout)
    if isinstance(doc, list):
        doc = doc[0]
    mine = qxtools.peak_table(y, elements="C,H,N,O", ppm=5, **kwargs).as_dict()
    assert len(mine["peaks"]) == len(doc["peaks"])
    for a, b in zip(mine["peaks"], doc["peaks"]):
        for key in ("sample", "height", "area", "fwhm_samples", "snr", "mz", "fwhm_u"):
            if key in b:
                assert a[key] == pytest.approx(b[key], rel=1e-9, abs=1e-9), key
        assert a["fitted"] == b["fitted"] and a.get("formula") == b.get("formula")
    if "calibration" in doc:
        np.testing.assert_allclose(mine["calibration"]["params"], doc["calibration"]["params"],
                                   rtol=1e-12)
        assert mine["calibration"]["rms_ppm"] == pytest.approx(doc["calibration"]["rms_ppm"],
                                                               abs=1e-9)
        assert [c["found"] for c in mine["calibration"]["calibrants"]] == \
            [c["found"] for c in doc["calibration"]["calibrants"]]
    assert mine["noise"] == pytest.approx(doc["noise"], rel=1e-12)


def test_dask_peak_table_defaults_to_it(data):
    da = pytest.importorskip("dask.array")
    import dask
    import qxtools.dask as qd
    y, _ = data
    stack = np.stack([0.25 * y, 0.75 * y])
    with dask.config.set(scheduler="synchronous"):
        got = qd.peak_table(da.from_array(stack, chunks=(1, -1)), calibration="auto", wide=True,
                            calibrants=CALIBRANTS).compute()
    ref = qxtools.peak_table(stack.sum(axis=0), "auto", wide=True, calibrants=CALIBRANTS)
    assert got.as_dict() == ref.as_dict()


@pytest.mark.skipif(_qx() is None, reason="the qx tool is not built")
@pytest.mark.parametrize("cli,kwargs", [([], {}), (["--shape", "voigt"], {"shape": "voigt"}),
                                        (["--shape", "asym-gauss"], {"asymmetric": True})])
def test_overlapping_groups_as_the_cli(tmp_path, cli, kwargs):
    rng = np.random.default_rng(7)
    i = np.arange(8000)
    y = rng.normal(50, 1.0, i.size)
    for pos, h, w in [(1000, 300, 6), (1007, 200, 6), (1013, 120, 6), (3000, 250, 8),
                      (3005.5, 250, 8), (5000, 400, 5), (7000, 80, 9)]:
        y += h * np.exp(-4 * np.log(2) * (i - pos) ** 2 / w ** 2)
    y = np.round(y, 4)
    path = tmp_path / "groups.csv"
    np.savetxt(path, y, fmt="%.4f")
    run = subprocess.run([_qx(), "peaks", str(path), *cli, "--json"], capture_output=True,
                         text=True, check=True)
    doc = json.loads(run.stdout)
    doc = doc[0] if isinstance(doc, list) else doc
    mine = qxtools.peak_table(y, **kwargs).as_dict()
    assert any(p["overlaps"] for p in doc["peaks"])
    assert len(mine["peaks"]) == len(doc["peaks"])
    for a, b in zip(mine["peaks"], doc["peaks"]):
        for key in ("sample", "height", "area", "fwhm_samples", "snr"):
            assert a[key] == pytest.approx(b[key], rel=1e-9, abs=1e-9), key
        assert (a["fitted"], a["overlaps"]) == (b["fitted"], b["overlaps"])
