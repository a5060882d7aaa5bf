import numpy as np
import pytest

import qxtools

H, O, N, S, E = 1.00782503223, 15.9949146196, 14.0030740044, 31.9720711744, 0.00054857990943


@pytest.mark.parametrize("formula,expected", [
    ("H2O", 2 * H + O),
    ("NH4+", N + 4 * H - E),
    ("SO4--", (S + 4 * O + 2 * E) / 2),
    ("C2H6O", 24 + 6 * H + O),
])
def test_mass(formula, expected):
    assert qxtools.mass(formula) == pytest.approx(expected, abs=1e-10)


@pytest.mark.parametrize("formula", ["H2o", "", "C99999999999", "co"])
def test_rejected_formula_raises_its_class(formula):
    with pytest.raises(qxtools.QxInvalidFormula) as info:
        qxtools.mass(formula)
    assert info.value.code == 10
    assert info.value.text == qxtools.translate(10)


def test_formula_must_be_text_without_nul():
    with pytest.raises(ValueError):
        qxtools.mass("H2\0O")
    with pytest.raises(TypeError):
        qxtools.mass(b"H2O")


@pytest.mark.parametrize("exact", [False, True])
def test_isotope_pattern(exact):
    masses, abundances = qxtools.isotope_pattern("C6H12O6", exact=exact, limit=1e-6)
    assert masses.dtype == abundances.dtype == np.float64
    assert masses.shape == abundances.shape and masses.size > 3
    assert np.all(np.diff(masses) > 0)
    assert abundances.max() == 100.0
    assert masses[np.argmax(abundances)] == pytest.approx(qxtools.mass("C6H12O6"), abs=1e-6)


def test_exact_pattern_splits_nominal_lines():
    estimated = qxtools.isotope_pattern("C6H12O6", limit=1e-6)
    exact = qxtools.isotope_pattern("C6H12O6", exact=True, limit=1e-6)
    assert exact.masses.size > estimated.masses.size
    # The main line is the same in both.
    assert exact.masses[0] == pytest.approx(estimated.masses[0], abs=1e-9)


def test_pattern_errors():
    with pytest.raises(qxtools.QxError) as info:  # nothing above the limit
        qxtools.isotope_pattern("C100", limit=0.5)
    assert type(info.value) is qxtools.QxError and info.value.code == 5
    with pytest.raises(qxtools.QxInvalidFormula):
        qxtools.isotope_pattern("Xx")


def test_decompose_ranks_candidates():
    found = qxtools.decompose(46.04, elements="CHO", tolerance=0.04)
    assert [c.formula for c in found] == ["C2H6O", "CH2O2", "C3H10"]
    errors = [abs(c.error) for c in found]
    assert errors == sorted(errors)
    best = found[0]
    assert best.mass == pytest.approx(24 + 6 * H + O, abs=1e-12)
    assert best.error == pytest.approx(46.04 - best.mass, abs=1e-15)


def test_decompose_ppm_components_and_filters():
    assert [c.formula for c in qxtools.decompose(46.0419, elements="CHO", ppm=5)] == ["C2H6O"]
    assert qxtools.decompose(46.0419, elements="CHO", ppm=5)[0].ppm == pytest.approx(
        (46.0419 - qxtools.mass("C2H6O")) / qxtools.mass("C2H6O") * 1e6)
    custom = qxtools.decompose(46.04, elements={"C": 12.0, "H": H, "O": O}, tolerance=0.04)
    assert len(custom) == 3
    no_c3 = qxtools.decompose(46.04, "CHO", tolerance=0.04, filters=[("C", 0, 2)])
    assert [c.formula for c in no_c3] == ["C2H6O", "CH2O2"]
    ratio = qxtools.decompose(46.04, "CHO", tolerance=0.04, filters=[("H", "C", 3, 3)])
    assert [c.formula for c in ratio] == ["C2H6O"]
    with pytest.raises(ValueError):
        qxtools.decompose(46.04, "CHO", filters=[("N", 0, 2)])
    with pytest.raises(ValueError):
        qxtools.decompose(46.04, "chO")
    assert qxtools.decompose(12.5, "C", tolerance=0.01) == []


def test_decompose_refusals_and_abort():
    with pytest.raises(qxtools.QxError):
        qxtools.decompose(float("nan"), "CHO")
    with pytest.raises(qxtools.QxAborted) as info:
        # Nothing to prune within 50 u, and only compositions with 8 sulfur atoms or more
        # are kept: the search walks its candidate limit while recording few.
        qxtools.decompose(350.0, "CHNOPS", tolerance=50, filters=[("S", 8, 1e9)])
    assert info.value.code == 12
    assert len(info.value.candidates) > 0
