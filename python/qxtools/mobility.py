# SPDX-License-Identifier: MIT
"""Encoded ion mobility: de-multiplexing profiles measured with a pseudo-random gate sequence."""
from __future__ import annotations

from typing import Any, Iterable

import numpy as np

from . import _lib
from ._lib import P_int, c_float, c_int, c_void_p, check, lib

_lib.declare("QxEncImsCorrelateMultiProfiles", c_int, c_void_p, c_int, c_int, c_int, c_int,
             P_int, c_float)
_lib.declare("QxEncImsCleanup", c_int)

# Layouts of the correlation call for profiles stored row after row: float32 and float64.
_ROWS = {np.dtype(np.float32): 3, np.dtype(np.float64): 7}


def sequence_length(order: int, oversampling: int = 1) -> int:
    """Samples per profile of a gate sequence: oversampling * (2**order - 1)."""
    return int(oversampling) * ((1 << int(order)) - 1)


def _pack(order: int, oversampling: int, taps: int | Iterable[int], seed: int) -> np.ndarray:
    if not isinstance(taps, (int, np.integer)):
        bits = 0
        for b in taps:
            bits |= 1 << int(b)
        taps = bits
    checks = (("order", order, 1, 31), ("oversampling", oversampling, 1, 63),
              ("taps", taps, 0, (1 << 18) - 1))
    for name, value, lo, hi in checks:
        if not lo <= int(value) <= hi:
            raise ValueError(f"{name}: {value} is outside {lo}..{hi}")
    word = int(order) | int(oversampling) << 5 | int(taps) << 11
    seed32 = int(seed) & 0xFFFFFFFF
    return np.array([word, seed32 - (1 << 32) if seed32 >= 1 << 31 else seed32], dtype=np.intc)


def demultiplex(profiles: Any, order: int, oversampling: int = 1, taps: int | Iterable[int] = 3,
                seed: int = 1, threads: int = 0, threshold: float = 0.0,
                inplace: bool = False) -> np.ndarray:
    """Replaces each profile by the magnitude of its circular cross-correlation with the gate
    sequence (baseline removed, divided by the profile length).

    profiles: 2-D array (profiles x samples) or one 1-D profile, each of
        sequence_length(order, oversampling) samples. float32 and float64 are correlated in
        single precision.
    taps: feedback taps of the register, as a bit mask (bit k: register bit k feeds back) or
        as the bit numbers. seed: initial register contents.
    threads: worker threads, 0 for one per hardware thread.
    threshold: profiles whose mean is below it are left as they are.
    inplace: correlate the caller's array (it must be a writeable, C-contiguous float32 or
        float64 array) and return it; otherwise a copy is correlated and returned.
    Runs under the correlation engine's lock; the engine stays until release_engine().
    """
    arr = profiles if inplace else np.asarray(profiles)
    if not isinstance(arr, np.ndarray):
        raise ValueError("profiles: inplace needs a numpy array")
    if arr.ndim not in (1, 2):
        raise ValueError(f"profiles: expected a 1-D or 2-D array, got shape {arr.shape}")
    if inplace:
        if arr.dtype not in _ROWS or not arr.flags.c_contiguous or not arr.flags.writeable:
            raise ValueError("profiles: inplace needs a writeable C-contiguous float32 or "
                             "float64 array")
    else:
        if arr.dtype.kind not in "biuf":
            raise ValueError(f"profiles: expected real numbers, got dtype {arr.dtype}")
        dtype = arr.dtype if arr.dtype in _ROWS else np.dtype(np.float64)
        arr = np.array(arr, dtype=dtype, order="C", copy=True)
    count = sequence_length(order, oversampling)
    if count > 1 << 26:
        raise ValueError(f"order {order} with oversampling {oversampling}: {count} samples per "
                         "profile, more than the 2**26 the correlation takes")
    if arr.shape[-1] != count:
        raise ValueError(f"profiles: order {order} with oversampling {oversampling} needs "
                         f"{count} samples per profile, got {arr.shape[-1]}")
    seq = _pack(order, oversampling, taps, seed)
    rows = 1 if arr.ndim == 1 else arr.shape[0]
    if threads < 0:
        raise ValueError("threads: must not be negative")
    with _lib.ENCIMS_LOCK:
        check(lib.QxEncImsCorrelateMultiProfiles(arr.ctypes.data, _ROWS[arr.dtype], rows,
                                                 int(threads), 2, _lib.ptr(seq, c_int),
                                                 float(threshold)), "demultiplex",
              reason="a worker thread of the correlation failed")
    return arr


def release_engine() -> bool:
    """Releases the correlation engine (transforms, buffers, worker threads) if there is one."""
    with _lib.ENCIMS_LOCK:
        return lib.QxEncImsCleanup() == _lib.SUCCESS
