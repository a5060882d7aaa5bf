# SPDX-License-Identifier: MIT
"""Stacks of spectra on Dask: mass-window integrals over time, single-ion histograms summed
over blocks, and the summed spectrum with its peak table.

Each function takes a 2-D array of spectra, time x samples (a dask.array, or anything
dask.array.asarray takes: a numpy array, an h5py dataset), and returns a lazy result; nothing
runs before .compute() (or dask.compute, or a distributed Client's compute). The spectra are
processed block by block, one block being a run of whole spectra (the samples axis is never
split), on whatever scheduler is active: threads, processes or a distributed cluster.

The library keeps module-level state: the current calibration and the one single-ion
processor. Every task here carries that state as plain arguments (the calibration's mode and
parameters, the single-ion windows and options) and sets it in the worker right before its
call, under the package's locks, so a block gives the same result whichever worker, process or
thread runs it, and tasks of different calls may share a worker in any order.

Needs dask (with dask.array) and distributed for clusters (Debian: python3-dask,
python3-distributed).

    import dask.array as da, h5py
    from dask.distributed import Client
    import qxtools, qxtools.dask
    client = Client("tcp://scheduler:8786")          # or Client() for a local cluster
    spectra = da.from_array(h5py.File("run.h5")["spectra"], chunks=(1000, -1))
    cal = qxtools.Calibration(0, [2000.0, 50.0])
    sums = qxtools.dask.integrate(spectra, [(17.5, 18.5), (27.5, 28.5)], cal).compute()
"""
from __future__ import annotations

import math
from typing import Any, Callable, Mapping, Sequence

import dask
import dask.array as da
import numpy as np

from . import _lib
from .calibration import Calibration
from .imaging import integrate as _integrate
from .singleion import Histogram, SingleIonProcessor

__all__ = ["integrate", "single_ion_histograms", "sum_spectrum", "peak_table"]

# Partial histograms merged per task: a tree of this fan-in, not one task holding them all.
_MERGE_FAN_IN = 8


def _spectra(spectra: Any) -> da.Array:
    arr = spectra if isinstance(spectra, da.Array) else da.asarray(spectra)
    if arr.ndim != 2:
        raise ValueError(f"spectra: expected a 2-D array (time, samples), got shape {arr.shape}")
    if arr.dtype.kind not in "biuf":
        raise ValueError(f"spectra: expected real numbers, got dtype {arr.dtype}")
    if arr.shape[1] < 1:
        raise ValueError("spectra: needs at least one sample per spectrum")
    # The library reads each spectrum whole, so a block must hold all of its samples.
    return arr.rechunk({1: -1})


def _calibration_state(calibration: Any) -> tuple[int, tuple[float, ...]]:
    """(mode, parameters) of a Calibration: what a task needs to rebuild it in a worker."""
    if not isinstance(calibration, Calibration):
        raise TypeError("calibration: expected a qxtools.Calibration")
    return calibration.mode, tuple(float(p) for p in calibration.params)


def _windows(windows: Any, need_order: bool) -> tuple[tuple[float, float], ...]:
    win = np.asarray(windows, dtype=np.float64)
    if win.ndim != 2 or win.shape[1] != 2 or win.shape[0] < 1:
        raise ValueError(f"windows: expected (k, 2) mass limits, got shape {win.shape}")
    if need_order and not (np.all(np.isfinite(win)) and np.all(win[:, 0] >= 0)
                           and np.all(win[:, 0] <= win[:, 1])):
        # The processor would drop such a window and renumber the others.
        raise ValueError("windows: every window needs finite limits with 0 <= lo <= hi")
    return tuple((float(lo), float(hi)) for lo, hi in win)


# ---- integrals per mass window over time --------------------------------------------------

def _integrate_block(block: np.ndarray, windows: tuple, mode: int, params: tuple,
                     fractional: bool, scale: float) -> np.ndarray:
    block = np.asarray(block)
    if block.shape[0] == 0:
        return np.zeros((0, len(windows)), dtype=np.float32)
    return _integrate(block, np.array(windows), Calibration(mode, params),
                      fractional=fractional, scale=scale)


def integrate(spectra: Any, windows: Any, calibration: Calibration, fractional: bool = False,
              scale: float = 1.0) -> da.Array:
    """Sums of every spectrum over mass windows, as qxtools.integrate, lazily per block.

    spectra: (time, samples), used in single precision. windows: (k, 2) mass limits (lo, hi),
    either order. calibration: the Calibration turning masses into sample positions; its mode
    and parameters travel with every task. Returns a float32 dask array (time, k) chunked
    along time like the spectra, equal to qxtools.integrate of the whole stack.
    """
    arr = _spectra(spectra)
    win = _windows(windows, need_order=False)
    mode, params = _calibration_state(calibration)
    return arr.map_blocks(_integrate_block, win, mode, params, bool(fractional), float(scale),
                          chunks=(arr.chunks[0], (len(win),)), dtype=np.float32,
                          meta=np.empty((0, 0), dtype=np.float32))


# ---- single-ion histograms summed over blocks ---------------------------------------------

def _single_ion_block(block: np.ndarray, windows: tuple, options: tuple,
                      calibration: tuple | None, amplitude: bool) -> list[Histogram]:
    block = np.asarray(block)
    cal = Calibration(*calibration) if calibration is not None else None
    # One processor per process: threads of one worker take turns for the whole block.
    with _lib.SINGLE_ION_LOCK:
        with SingleIonProcessor(windows, options=dict(options), calibration=cal) as sip:
            if block.shape[0]:
                sip.process(block)
            return [sip.histogram(i, amplitude=amplitude) for i in range(len(windows))]


def _merge_one(parts: Sequence[Histogram]) -> Histogram:
    values = np.concatenate([h.values for h in parts])
    counts = np.concatenate([h.counts.astype(np.uint64) for h in parts])
    # Equal bins of different blocks carry the same value: the processors had equal options.
    bins, where = np.unique(values, return_inverse=True)
    summed = np.zeros(bins.size, dtype=np.uint64)
    np.add.at(summed, where, counts)
    total = int(summed.sum())
    mean = math.fsum((bins.astype(np.float64) * summed).tolist()) / total if total else 0.0
    return Histogram(bins.astype(np.float32), summed, sum(h.spectra for h in parts), mean)


def _merge(*parts: list[Histogram]) -> list[Histogram]:
    return [_merge_one(per_window) for per_window in zip(*parts)]


def single_ion_histograms(spectra: Any, windows: Any, *,
                          options: Mapping[str, float] | None = None,
                          calibration: Calibration | None = None,
                          amplitude: bool = False) -> Any:
    """Single-ion histograms of raw waveforms per mass window, summed over all blocks.

    spectra: (time, samples) waveforms in the unit of "FullScale", used as float32.
    windows: (k, 2) mass limits with 0 <= lo <= hi (others raise ValueError: the library
    would drop them). options: processing options for all spectrum types, set in the order
    given ({"NbrBits": 8, "Threshold": 8.0, ...}); calibration: the Calibration of the
    windows (default as SingleIonProcessor). amplitude: histograms of the event amplitude
    instead of the integrated signal.

    Each block runs a processor of its own with these windows, options and calibration; the
    partial histograms are added bin by bin. Returns a dask Delayed whose result is one
    Histogram per window: bins and counts (uint64, as sums over many blocks can pass 2**32)
    equal those of one processor fed the whole stack, the number of waveforms, and the
    count-weighted mean of the bin values (0 for an empty histogram), computed here in
    double precision.

    The processor is one per process, so no SingleIonProcessor may be open in a process
    that runs these tasks (with the threaded scheduler, the calling process itself).
    """
    arr = _spectra(spectra)
    win = _windows(windows, need_order=True)
    opts = tuple((str(key), float(value)) for key, value in (options or {}).items())
    cal = _calibration_state(calibration) if calibration is not None else None
    block = dask.delayed(_single_ion_block, pure=True)
    merge = dask.delayed(_merge, pure=True)
    parts = [block(b, win, opts, cal, bool(amplitude)) for b in arr.to_delayed().ravel()]
    while True:
        parts = [merge(*parts[i:i + _MERGE_FAN_IN])
                 for i in range(0, len(parts), _MERGE_FAN_IN)]
        if len(parts) == 1:
            return parts[0]


# ---- the summed spectrum and its peak table -----------------------------------------------

def sum_spectrum(spectra: Any) -> da.Array:
    """The sum of all spectra over time, in double precision: a dask array (samples,).

    The sum is formed block by block and then over blocks, so it equals numpy's sum of the
    whole stack exactly when every partial sum is exact (digitizer codes and counts, which
    are whole numbers) and to rounding otherwise.
    """
    return _spectra(spectra).sum(axis=0, dtype=np.float64)


def peak_table(spectra: Any, detect: Callable[..., Any] | None = None, **options: Any) -> Any:
    """The peak table of the summed spectrum as one lazy task: by default qxtools.peak_table
    (summed, **options), a PeakTable; or detect(summed, **options) for a detection of one's
    own. detect gets the summed spectrum as a float64 numpy array; options go to it unchanged
    and travel with the task, so put everything it needs into them (a calibration, "auto",
    calibrants, thresholds). Returns a dask Delayed of the result.
    """
    if detect is None:
        from .peaktable import peak_table as detect
    if not callable(detect):
        raise TypeError("detect: expected a function of the summed spectrum")
    return dask.delayed(detect, pure=True)(sum_spectrum(spectra), **options)
