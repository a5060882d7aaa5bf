# SPDX-License-Identifier: MIT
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
_lib.declare("QxGetHillFormula", c_int, c_char_p, ctypes.c_char_p, P_int)
_lib.declare("QxIonNeutralMass", c_int, c_char_p, c_double, P_double, P_int)
_lib.declare("QxIonMassToCharge", c_int, c_char_p, c_double, P_double)
_lib.declare("QxCheckFormulaRules", c_int, c_char_p, c_int, P_int, P_double)
_lib.declare("QxIsotopePatternDeviation", c_int, c_char_p, c_char_p, c_int, P_double, P_double)

#: The plausibility rules by name, as bits of the library's rule mask.
RULES = {"rdbe": 1, "nitrogen": 2, "ratios": 4}


def mass(formula: str) -> float:
    """Mass of a chemical formula in u (m/z for a charged one, e.g. "NH4+").

    Raises QxInvalidFormula when the formula is rejected.
    >>> round(mass("H2O"), 6)
    18.010565
    """
    raw = _lib.encode_text(formula, "formula")
    out = c_double()
    with _lib.MOLECULE_LOCK:
        check(lib.QxGetMoleculeMass(raw, ctypes.byref(out)), f"mass({formula!r})",
              detailed=True)
    return out.value


def hill_formula(formula: str) -> str:
    """The formula in Hill order: C, H, then alphabetical (all alphabetical without carbon).

    >>> hill_formula("ClC6H5"), hill_formula("NH4+")
    ('C6H5Cl', 'H4N+')
    """
    raw = _lib.encode_text(formula, "formula")
    size = c_int(64)
    while True:
        buf = ctypes.create_string_buffer(size.value)
        rv = lib.QxGetHillFormula(raw, buf, ctypes.byref(size))
        check(rv, f"hill_formula({formula!r})", detailed=True)
        if rv == _lib.SUCCESS:
            return buf.value.decode("utf-8")


def ion_neutral_mass(ion: str, mz: float) -> float:
    """Neutral mass of the molecule of an ion ("[M+H]+", "[M-H]-", "[M+2H]2+", "M+") at m/z."""
    mz = _lib.finite(mz, "mz", minimum=0)
    out, z = c_double(), c_int()
    check(lib.QxIonNeutralMass(_lib.encode_text(ion, "ion"), mz, ctypes.byref(out),
                               ctypes.byref(z)), f"ion_neutral_mass({ion!r})", detailed=True)
    return out.value


def ion_mz(ion: str, neutral_mass: float) -> float:
    """m/z of the ion of a molecule of the given neutral mass."""
    neutral_mass = _lib.finite(neutral_mass, "neutral_mass", minimum=0)
    out = c_double()
    check(lib.QxIonMassToCharge(_lib.encode_text(ion, "ion"), neutral_mass,
                                ctypes.byref(out)), f"ion_mz({ion!r})", detailed=True)
    return out.value


def _rule_mask(rules: Iterable[str]) -> int:
    mask = 0
    for r in rules:
        if r not in RULES:
            raise ValueError(f"rules: {r!r} is not one of {sorted(RULES)}")
        mask |= RULES[r]
    return mask


def broken_rules(formula: str, rules: Iterable[str] = tuple(RULES)) -> tuple[set[str], float]:
    """The plausibility rules a neutral formula breaks, and its ring and double bond equivalents.

    >>> broken_rules("C6H12O6")
    (set(), 1.0)
    """
    broken, rdbe = c_int(), c_double()
    check(lib.QxCheckFormulaRules(_lib.encode_text(formula, "formula"), _rule_mask(rules),
                                  ctypes.byref(broken), ctypes.byref(rdbe)),
          f"broken_rules({formula!r})", detailed=True)
    return {name for name, bit in RULES.items() if broken.value & bit}, rdbe.value


def isotope_deviation(formula: str, measured: Sequence[float], ion: str | None = None) -> float:
    """Root mean square difference of measured M+1, M+2, ... (percent of M) from the estimated
    pattern of the formula's ion, in percent of M."""
    values = _lib.all_finite(_lib.as_array(measured, "measured", min_size=1), "measured",
                             minimum=0)
    out = c_double()
    raw_ion = None if ion is None else _lib.encode_text(ion, "ion")
    check(lib.QxIsotopePatternDeviation(raw_ion, _lib.encode_text(formula, "formula"),
                                        values.size, _lib.ptr(values), ctypes.byref(out)),
          f"isotope_deviation({formula!r})", detailed=True)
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
    limit = _lib.finite(limit, "limit", minimum=0)
    if limit >= 1:
        raise ValueError(f"limit: a probability below 1 (not percent), got {limit:g}")
    fn = lib.QxGetIsotopePattern2 if exact else lib.QxGetIsotopePattern
    what = f"isotope_pattern({formula!r})"
    n = c_int(0)
    with _lib.MOLECULE_LOCK:
        check(fn(raw, limit, ctypes.byref(n), None, None), what,
              reason=f"no line of the pattern is above the limit {limit:g}")
        masses = np.empty(n.value, dtype=np.float64)
        abundances = np.empty(n.value, dtype=np.float64)
        # Same formula, limit and method: the second call reads the stored pattern.
        check(fn(raw, limit, ctypes.byref(n), _lib.ptr(masses), _lib.ptr(abundances)),
              what)
    return IsotopePattern(masses[:n.value], abundances[:n.value])


@dataclass(frozen=True)
class Candidate:
    """One composition explaining a measured mass: formula (Hill order for element components),
    exact neutral mass and error_u = target - mass (u, of m/z when an ion was given); with element
    components also the m/z of the ion, the RDBE and, when measured isotopes were given, the
    isotope-pattern deviation (percent of M)."""
    formula: str
    mass: float
    error_u: float
    mz: float | None = None
    rdbe: float | None = None
    isotope_deviation: float | None = None

    @property
    def error_ppm(self) -> float:
        """The deviation relative to the candidate's mass (its ion's m/z), in parts per million."""
        return self.error_u / (self.mass if self.mz is None else self.mz) * 1e6


_SYMBOL = re.compile(r"\[[^\]]*\]|[A-Z][a-z]*")


def _components(elements: str | Iterable[str] | Mapping[str, float]) -> dict[str, float]:
    if isinstance(elements, Mapping):
        return {str(k): _lib.finite(v, f"elements[{k!r}]", positive=True)
                for k, v in elements.items()}
    if isinstance(elements, str):
        # "CHNOPS", "C,H,N,O", "C, H, N, O" and "C H N O" alike.
        compact = re.sub(r"[,\s]+", "", elements)
        labels = _SYMBOL.findall(compact)
        if "".join(labels) != compact:
            raise ValueError(f"elements: {elements!r} is not a list of element symbols")
    else:
        labels = [str(e) for e in elements]
    return {label: mass(label) for label in labels}


def decompose(target: float, elements: str | Iterable[str] | Mapping[str, float] = "CHNO", *,
              ppm: float | None = None, tolerance: float | None = None,
              filters: Sequence[tuple] = (), ion: str | None = None,
              rules: Iterable[str] = tuple(RULES),
              isotopes: Sequence[float] | None = None) -> list[Candidate]:
    """Candidate compositions of a measured mass, best (smallest |error|) first.

    elements: element symbols ("CHO", "C,H,O", "C H O"), an iterable of formulas used as
        building blocks (["C", "H", "O", "CH2"]), or a mapping label -> exact mass in u.
    ppm or tolerance: the accepted deviation, relative to `target` or absolute (u, or m/z
        units with an ion; one of them; 5 ppm when neither is given).
    filters: tuples (label, min, max) bounding a component's count, or (label, reference,
        min, max) bounding the ratio count(label) / count(reference).
    ion: `target` is the m/z of this ion ("[M+H]+", "[M-H]-", "[M+Na]+", "[M+2H]2+", "M+");
        the candidates are neutral formulas.
    rules: the plausibility rules candidates must pass, of "rdbe", "nitrogen", "ratios" (all
        by default; () for none). They apply when the components are formulas, not masses.
    isotopes: measured M+1, M+2, ... in percent of M; candidates are then ranked by the
        agreement of their estimated pattern (isotope_deviation), best first.
    Raises QxAborted when the search stopped at its candidate limit; the exception's
    `candidates` holds those found until then. Raises QxError for ranges the search refuses.
    """
    target = _lib.finite(target, "target", positive=True)
    for name, value in (("ppm", ppm), ("tolerance", tolerance)):
        if value is not None:
            _lib.finite(value, name, minimum=0)
    chemical = not isinstance(elements, Mapping)
    comps = _components(elements)
    if not comps:
        raise ValueError("elements: at least one component is needed")
    if ppm is not None and tolerance is not None:
        raise ValueError("give ppm or tolerance, not both")
    mask = _rule_mask(rules) if chemical else 0
    measured = None if isotopes is None else \
        _lib.all_finite(np.asarray(isotopes, dtype=np.float64).ravel(), "isotopes",
                        minimum=0).tolist()
    if measured is not None and not chemical:
        raise ValueError("isotopes: needs formula components, not a mapping of masses")
    tol = float(tolerance) if tolerance is not None else \
        abs(float(target)) * (5.0 if ppm is None else float(ppm)) * 1e-6
    ion_text = "M" if ion is None else ion
    neutral = ion_neutral_mass(ion_text, target)
    per_mz = ion_neutral_mass(ion_text, float(target) + 1.0) - neutral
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
        lo = _lib.finite(lo, f"filters {f!r}: min")
        hi = _lib.finite(hi, f"filters {f!r}: max")
        if lo > hi:
            raise ValueError(f"filters: {f!r} has min above max")
        fmin.append(lo)
        fmax.append(hi)
    masses = np.array([comps[k] for k in labels], dtype=np.float64)
    packed = b"".join(_lib.encode_text(k, "component label") + b"\0" for k in labels)
    nf = len(fc)
    fc_a, fr_a = (np.array(a, dtype=np.intc) for a in (fc, fr))
    fmin_a, fmax_a = (np.array(a, dtype=np.float64) for a in (fmin, fmax))
    count = c_int(0)
    what = f"decompose({target!r})"
    with _lib.DECOMPOSITION_LOCK:
        rv = lib.QxDecomposeMass(neutral, tol * abs(per_mz), len(labels), _lib.ptr(masses),
                                 packed, nf, _lib.ptr(fc_a, c_int), _lib.ptr(fr_a, c_int),
                                 _lib.ptr(fmin_a), _lib.ptr(fmax_a), ctypes.byref(count))
        if rv not in (_lib.SUCCESS, QxAborted.CODE):
            check(rv, what, detailed=True)
        raw = [_composition(i) for i in range(count.value)]
    found = raw if not chemical else _scored(raw, float(target), ion_text, ion is not None,
                                            mask, measured)
    if rv == QxAborted.CODE:
        try:
            check(rv, what, detailed=False,
                  reason="the search stopped at its candidate limit; narrow it with filters")
        except QxError as e:
            e.candidates = found
            raise
    return found


def _scored(raw: list[Candidate], target: float, ion: str, has_ion: bool, mask: int,
            measured: list[float] | None) -> list[Candidate]:
    """Candidates of formula components: Hill order, the rules applied, the ion's m/z and
    error, and the isotope-pattern ranking."""
    out = []
    for c in raw:
        broken, rdbe = c_int(), c_double()
        check(lib.QxCheckFormulaRules(c.formula.encode(), mask, ctypes.byref(broken),
                                      ctypes.byref(rdbe)), c.formula, detailed=True)
        if broken.value:
            continue
        mz = ion_mz(ion, c.mass)
        deviation = None
        if measured:
            try:
                deviation = isotope_deviation(c.formula, measured, ion)
            except QxError:
                continue  # the ion cannot form from this formula
        error = target - mz if has_ion else c.error_u
        out.append(Candidate(hill_formula(c.formula), c.mass, error, mz, rdbe.value, deviation))
    if measured:
        out.sort(key=lambda c: c.isotope_deviation)
    return out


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
