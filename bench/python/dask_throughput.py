# SPDX-License-Identifier: MIT
"""Throughput of qxtools.dask on a local cluster of 1 and 2 worker processes (run by hand).

The spectra are written to an HDF5 file first and read by the workers block by block, as a
measurement on a shared disk would be; then the same blocks held in the workers' memory show
the computation alone. Serial figures (one process, no Dask, data in memory) come first.

    /usr/bin/python3 bench/python/dask_throughput.py [--spectra 4000] [--samples 20000]

Run it against the installed package (make python, then .venv/bin/python) or a source tree
with PYTHONPATH=python.
"""
from __future__ import annotations

import argparse
import pathlib
import tempfile
import time

import dask.array as da
import distributed
import h5py
import numpy as np

import qxtools
import qxtools.dask as qd

CAL = qxtools.Calibration(0, [1000.0, 0.0])
OPTIONS = {"BaselineAndThresholdFromData": 0, "Baseline": 0.0, "Threshold": 6.0,
           "NbrBits": 8, "FullScale": 255.0}


def waveforms(n: int, samples: int, seed: int = 1) -> np.ndarray:
    rng = np.random.default_rng(seed)
    w = rng.integers(0, 3, size=(n, samples)).astype(np.float32)
    rows, cols = rng.integers(0, n, 20 * n), rng.integers(0, samples - 3, 20 * n)
    w[rows, cols + 1] += 40.0
    w[rows, cols] += 20.0
    return w


def windows(samples: int, count: int) -> np.ndarray:
    # Nominal masses up to the end of the spectrum, each one mass unit wide.
    top = (samples / 1000.0) ** 2
    centres = np.linspace(1.0, top - 1.0, count)
    return np.column_stack([centres - 0.5, centres + 0.5])


def timed(fn) -> float:
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def report(name: str, seconds: float, n: int, nbytes: int) -> None:
    print(f"  {name:<28} {seconds:8.2f} s  {n / seconds:10.0f} spectra/s  "
          f"{nbytes / seconds / 1e6:8.1f} MB/s")


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--spectra", type=int, default=4000)
    ap.add_argument("--samples", type=int, default=20000)
    ap.add_argument("--block", type=int, default=250, help="spectra per block")
    ap.add_argument("--windows", type=int, default=100)
    args = ap.parse_args()
    w = waveforms(args.spectra, args.samples)
    win = windows(args.samples, args.windows)
    print(f"{args.spectra} spectra x {args.samples} samples ({w.nbytes / 1e6:.0f} MB float32), "
          f"{args.windows} windows, blocks of {args.block}; qxtools {qxtools.__version__}")

    print("serial (one process, no Dask)")
    report("integrate", timed(lambda: qxtools.integrate(w, win, CAL)), len(w), w.nbytes)

    def serial_si():
        with qxtools.SingleIonProcessor(win, options=OPTIONS, calibration=CAL) as sip:
            sip.process(w)
            [sip.histogram(i) for i in range(len(win))]
    report("single-ion histograms", timed(serial_si), len(w), w.nbytes)

    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "spectra.h5"
        with h5py.File(path, "w") as f:
            f.create_dataset("spectra", data=w, chunks=(min(args.block, len(w)), args.samples))
        del w
        for workers in (1, 2):
            with distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                          processes=True, dashboard_address=None) as cluster, \
                    distributed.Client(cluster) as client, h5py.File(path, "r") as f:
                lazy = da.from_array(f["spectra"], chunks=(args.block, -1))
                nbytes = lazy.nbytes
                # Warm-up: the workers import qxtools and load the library once.
                client.compute(qd.integrate(lazy[:args.block], win, CAL), sync=True)
                name = f"{workers} worker process{'es' if workers > 1 else ''}"
                held = client.persist(lazy)
                distributed.wait(held)
                for where, data in (("from HDF5", lazy), ("held in worker memory", held)):
                    print(f"distributed, {name}, {where}")
                    report("integrate", timed(lambda: client.compute(
                        qd.integrate(data, win, CAL), sync=True)), len(data), nbytes)
                    report("single-ion histograms", timed(lambda: client.compute(
                        qd.single_ion_histograms(data, win, options=OPTIONS, calibration=CAL),
                        sync=True)), len(data), nbytes)
                    report("summed spectrum", timed(lambda: client.compute(
                        qd.sum_spectrum(data), sync=True)), len(data), nbytes)
                del held


if __name__ == "__main__":
    main()
