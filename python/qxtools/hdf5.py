# SPDX-License-Identifier: MIT
"""Spectra from HDF5 files through h5py (Debian: python3-h5py), imported only when used."""
from __future__ import annotations

from typing import Any

import numpy as np

# Rows summed per read, so that a long run is summed without holding it all in memory.
_ROWS_PER_READ = 1024


def _split(source: str) -> tuple[str, str]:
    # "run.h5:/spectra": the file, then the dataset path starting with "/".
    cut = source.rfind(":/")
    if cut <= 0:
        raise ValueError(f"source: {source!r} is not FILE:/DATASET (for example "
                         "'run.h5:/spectra')")
    return source[:cut], source[cut + 1:]


def _dataset(handle: Any, path: str) -> Any:
    import h5py
    if path not in handle:
        raise ValueError(f"dataset: {path!r} is not in {handle.file.filename!r}")
    ds = handle[path]
    if not isinstance(ds, h5py.Dataset):
        raise ValueError(f"dataset: {path!r} is a group, not a dataset")
    return ds


def _read(ds: Any, index: Any, total: bool) -> np.ndarray:
    if ds.dtype.kind not in "biuf":
        raise ValueError(f"dataset {ds.name!r}: expected real numbers, got dtype {ds.dtype}")
    if ds.ndim == 0:
        raise ValueError(f"dataset {ds.name!r}: a scalar, not spectra")
    if index is None and total and ds.ndim > 1:
        # The whole run, summed block by block along the first axis.
        out = np.zeros(ds.shape[-1], dtype=np.float64)
        for start in range(0, ds.shape[0], _ROWS_PER_READ):
            part = np.asarray(ds[start:start + _ROWS_PER_READ], dtype=np.float64)
            out += part.reshape(-1, ds.shape[-1]).sum(axis=0)
        return out
    try:
        data = np.asarray(ds[()] if index is None else ds[index], dtype=np.float64)
    except (IndexError, TypeError, ValueError) as e:
        raise ValueError(f"index: {index!r} does not select spectra of {ds.name!r} with shape "
                         f"{ds.shape}: {e}") from None
    if total and data.ndim > 1:
        data = data.reshape(-1, data.shape[-1]).sum(axis=0)
    if data.ndim != 1:
        raise ValueError(f"dataset {ds.name!r}: the selection holds {data.shape[:-1]} spectra; "
                         "pick one with index= or add them with sum=True")
    return data


def read_spectrum(source: Any, dataset: str | None = None, *, index: Any = None,
                  sum: bool = False) -> np.ndarray:
    """One spectrum (float64, 1-D) from an HDF5 dataset of one spectrum or of many (the samples
    along the last axis).

    source: "FILE:/DATASET" ("run.h5:/spectra"), a file name with `dataset`, an open h5py File
        or Group with `dataset`, or an h5py Dataset.
    index: selects spectra along the leading axes (an int, a slice, a tuple of them, as h5py
        takes them); sum=True adds the selected spectra (all of them without index). A
        selection of several spectra needs sum=True.
    Raises ValueError for a missing file or dataset, a group, a selection outside the dataset
    or one that is not a single spectrum.
    """
    import h5py
    if isinstance(source, h5py.Dataset):
        if dataset is not None:
            raise ValueError("dataset: not with an h5py Dataset as source")
        return _read(source, index, bool(sum))
    if isinstance(source, (h5py.File, h5py.Group)):
        if dataset is None:
            raise ValueError("dataset: the path of the dataset in the file is needed")
        return _read(_dataset(source, dataset), index, bool(sum))
    if not isinstance(source, str):
        raise ValueError(f"source: expected 'FILE:/DATASET', a file name or an h5py object, "
                         f"got {type(source).__name__}")
    name, path = (source, dataset) if dataset is not None else _split(source)
    try:
        handle = h5py.File(name, "r")
    except OSError as e:
        raise ValueError(f"source: cannot open {name!r} as HDF5: {e}") from None
    with handle:
        return _read(_dataset(handle, path), index, bool(sum))
