"""Molecule masses, isotope patterns and the decomposition of a measured mass."""
from __future__ import annotations

import ctypes
import re
from dataclasses import dataclass
from typing import Iterable, Mapping, NamedTuple, Sequence

import numpy as np

from . import _lib
from ._lib import P_double, P_int, c_char_p, c_double, c_int, check, lib
from .errors import QxAborted, QxError

_lib.declare("QxGetMoleculeMass", c_int, c_char_p, P_double)
for _name in ("QxGetIsotopePattern", "QxGetIsotopePattern2"):
    _lib.declare(_name, c_int, c_char_p, c_double, P_int, P_double, P_double)
_lib.declare("QxDecomposeMass", c_int, c_double, c_double, c_int, P_double, c_char_p, c_int,
             P_int, P_int, P_double, P_double, P_int)
_lib.declare("QxGetComposition", c_int, c_int, ctypes.c_char_p, P_int, P_double, P_double)


def mass(formula: str) -> float:
    """Mass of a chemical formula in u (m/z for a charged one, e.g. "NH4+").

    Raises QxInvalidFormula when the formula is rejected.
    >>> round(mass("H2O"), 6)
    18.010565
    """
    raw = _lib.encode_text(formula, "formula")
    out = c_double()
    with _lib.MOLECULE_LOCK:
        check(lib.QxGetMoleculeMass(raw, ctypes.byref(out)), f"mass({formula!r})")
    return out.value


class IsotopePattern(NamedTuple):
    """Lines of an isotope pattern: ascending m/z and abundances (largest line 100)."""
    masses: np.ndarray
    abundances: np.ndarray


def isotope_pattern(formula: str, exact: bool = False, limit: float = 1e-6) -> IsotopePattern:
    """Isotope pattern of a formula.

    exact=False gives one line per nominal mass (probability-weighted mean mass); exact=True
    one line per distinct exact mass. `limit` is the smallest kept probability (a fraction of
    all molecules, not percent). Raises QxInvalidFormula for a rejected formula and QxError
    when no line remains above the limit.
    """
    raw = _lib.encode_text(formula, "formula")
    fn = lib.QxGetIsotopePattern2 if exact else lib.QxGetIsotopePattern
    what = f"isotope_pattern({formula!r})"
    n = c_int(0)
    with _lib.MOLECULE_LOCK:
        check(fn(raw, float(limit), ctypes.byref(n), None, None), what)
        masses = np.empty(n.value, dtype=np.float64)
        abundances = np.empty(n.value, dtype=np.float64)
        # Same formula, limit and method: the second call reads the stored pattern.
        check(fn(raw, float(limit), ctypes.byref(n), _lib.ptr(masses), _lib.ptr(abundances)),
              what)
    return IsotopePattern(masses[:n.value], abundances[:n.value])


@dataclass(frozen=True)
class Candidate:
    """One composition explaining a measured mass: formula, exact mass and target - mass (u)."""
    formula: str
    mass: float
    error: float

    @property
    def ppm(self) -> float:
        """The deviation relative to the candidate's mass, in parts per million."""
        return self.error / self.mass * 1e6


_SYMBOL = re.compile(r"[A-Z][a-z]?")


def _components(elements: str | Iterable[str] | Mapping[str, float]) -> dict[str, float]:
    if isinstance(elements, Mapping):
        return {str(k): float(v) for k, v in elements.items()}
    if isinstance(elements, str):
        labels = _SYMBOL.findall(elements)
        if "".join(labels) != elements:
            raise ValueError(f"elements: {elements!r} is not a run of element symbols")
    else:
        labels = [str(e) for e in elements]
    return {label: mass(label) for label in labels}


def decompose(target: float, elements: str | Iterable[str] | Mapping[str, float] = "CHNO", *,
              ppm: float | None = None, tolerance: float | None = None,
              filters: Sequence[tuple] = ()) -> list[Candidate]:
    """Candidate compositions of a measured neutral mass, best (smallest |error|) first.

    elements: a run of element symbols ("CHO"), an iterable of formulas used as building
        blocks (["C", "H", "O", "CH2"]), or a mapping label -> exact mass in u.
    ppm or tolerance: the accepted deviation, relative to `target` or absolute in u (one of
        them; 5 ppm when neither is given).
    filters: tuples (label, min, max) bounding a component's count, or (label, reference,
        min, max) bounding the ratio count(label) / count(reference).
    Raises QxAborted when the search stopped at its candidate limit; the exception's
    `candidates` holds those found until then. Raises QxError for ranges the search refuses.
    """
    comps = _components(elements)
    if not comps:
        raise ValueError("elements: at least one component is needed")
    if ppm is not None and tolerance is not None:
        raise ValueError("give ppm or tolerance, not both")
    tol = float(tolerance) if tolerance is not None else \
        abs(float(target)) * (5.0 if ppm is None else float(ppm)) * 1e-6
    labels = list(comps)
    index = {label: i for i, label in enumerate(labels)}
    fc, fr, fmin, fmax = [], [], [], []
    for f in filters:
        if len(f) == 3:
            label, ref, lo, hi = f[0], None, f[1], f[2]
        elif len(f) == 4:
            label, ref, lo, hi = f
        else:
            raise ValueError(f"filters: {f!r} is neither (label, min, max) nor "
                             "(label, reference, min, max)")
        for name in (label, ref):
            if name is not None and name not in index:
                raise ValueError(f"filters: {name!r} is not one of the components {labels}")
        fc.append(index[label])
        fr.append(-1 if ref is None else index[ref])
        fmin.append(float(lo))
        fmax.append(float(hi))
    masses = np.array([comps[k] for k in labels], dtype=np.float64)
    packed = b"".join(_lib.encode_text(k, "component label") + b"\0" for k in labels)
    nf = len(fc)
    fc_a, fr_a = (np.array(a, dtype=np.intc) for a in (fc, fr))
    fmin_a, fmax_a = (np.array(a, dtype=np.float64) for a in (fmin, fmax))
    count = c_int(0)
    what = f"decompose({target!r})"
    with _lib.DECOMPOSITION_LOCK:
        rv = lib.QxDecomposeMass(float(target), tol, len(labels), _lib.ptr(masses), packed, nf,
                                 _lib.ptr(fc_a, c_int), _lib.ptr(fr_a, c_int), _lib.ptr(fmin_a),
                                 _lib.ptr(fmax_a), ctypes.byref(count))
        if rv not in (_lib.SUCCESS, QxAborted.CODE):
            check(rv, what)
        found = [_composition(i) for i in range(count.value)]
    if rv == QxAborted.CODE:
        try:
            check(rv, what)
        except QxError as e:
            e.candidates = found
            raise
    return found


def _composition(i: int) -> Candidate:
    size = c_int(64)
    m, err = c_double(), c_double()
    while True:
        buf = ctypes.create_string_buffer(size.value)
        rv = lib.QxGetComposition(i, buf, ctypes.byref(size), ctypes.byref(m), ctypes.byref(err))
        check(rv, "composition")
        if rv == _lib.SUCCESS:
            return Candidate(buf.value.decode("utf-8"), m.value, err.value)
        # Too small: `size` now holds the length needed.
