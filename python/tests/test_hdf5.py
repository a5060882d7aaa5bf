# SPDX-License-Identifier: MIT
"""Spectra read from HDF5 files through h5py: one spectrum, a stack, a cube; sums; refusals."""
import numpy as np
import pytest

import qxtools
import qxtools.hdf5

h5py = pytest.importorskip("h5py")


@pytest.fixture(scope="module")
def run(tmp_path_factory):
    path = tmp_path_factory.mktemp("h5") / "run.h5"
    rng = np.random.default_rng(3)
    stack = rng.integers(0, 1000, size=(7, 300)).astype(np.uint16)
    with h5py.File(path, "w") as h5:
        h5["one"] = stack[0].astype(np.float32)
        h5.create_dataset("spectra", data=stack, chunks=(2, 300))
        h5["cube"] = np.stack([stack, 2 * stack])  # 2 x 7 x 300
        h5["group/text"] = np.array([b"abc", b"def"])
    return path, stack.astype(np.float64)


def test_selections(run, monkeypatch):
    path, stack = run
    cube = np.stack([stack, 2 * stack])
    cases = [
        (f"{path}:/one", {}, stack[0]),
        (f"{path}:/spectra", {"index": 2}, stack[2]),
        (f"{path}:/spectra", {"index": -1}, stack[-1]),
        (f"{path}:/spectra", {"sum": True}, stack.sum(axis=0)),
        (f"{path}:/spectra", {"index": slice(1, 4), "sum": True}, stack[1:4].sum(axis=0)),
        (f"{path}:/cube", {"index": (1, 3)}, cube[1, 3]),
        (f"{path}:/cube", {"index": 0, "sum": True}, stack.sum(axis=0)),
        (f"{path}:/cube", {"sum": True}, cube.reshape(-1, 300).sum(axis=0)),
    ]
    # Whole-run sums read a few rows at a time: blocks that do not divide the rows.
    monkeypatch.setattr(qxtools.hdf5, "_ROWS_PER_READ", 3)
    for source, kwargs, want in cases:
        got = qxtools.read_spectrum(source, **kwargs)
        assert got.dtype == np.float64 and got.shape == (300,)
        np.testing.assert_array_equal(got, want, err_msg=f"{source} {kwargs}")
    with h5py.File(path, "r") as h5:
        np.testing.assert_array_equal(qxtools.read_spectrum(h5["spectra"], index=4), stack[4])
        np.testing.assert_array_equal(qxtools.read_spectrum(h5, "spectra", index=5), stack[5])
    np.testing.assert_array_equal(qxtools.read_spectrum(str(path), "/one"), stack[0])


def test_refusals(run, tmp_path):
    path, _ = run
    cases = [
        (f"{path}:/spectra", {}, "pick one with index"),
        (f"{path}:/spectra", {"index": slice(0, 2)}, "pick one with index"),
        (f"{path}:/spectra", {"index": 7}, "does not select"),
        (f"{path}:/missing", {}, "is not in"),
        (f"{path}:/group", {}, "group"),
        (f"{path}:/group/text", {}, "real numbers"),
        (str(path), {}, "FILE:/DATASET"),
        (f"{tmp_path}/none.h5:/spectra", {}, "cannot open"),
        (42, {}, "source"),
    ]
    for source, kwargs, text in cases:
        with pytest.raises(ValueError, match=text):
            qxtools.read_spectrum(source, **kwargs)


def test_peak_table_of_a_file(run, tmp_path):
    path = tmp_path / "peaks.h5"
    i = np.arange(4000)
    y = 10 + np.random.default_rng(0).normal(0, 1, i.size)
    for pos in (800, 2100, 3300):
        y = y + 200 * np.exp(-4 * np.log(2) * (i - pos) ** 2 / 16)
    with h5py.File(path, "w") as h5:
        h5["spectra"] = np.stack([y, 3 * y])
    table = qxtools.peak_table(f"{path}:/spectra", sum=True)
    ref = qxtools.peak_table(4 * y)
    assert table.as_dict() == ref.as_dict()
    assert [round(p.sample) for p in table.peaks] == [800, 2100, 3300]
