# SPDX-License-Identifier: MIT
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


@pytest.mark.parametrize("formula,text", [
    ("H2o", "H2o1 is not recognized as element or isotope symbol."),
    ("", "1 is not recognized as element or isotope symbol."),
    ("C99999999999", "C99999999999 is not recognized as element or isotope symbol."),
    ("co", "co1 is not recognized as element or isotope symbol."),
    ("C6H6Xy", "Xy is not recognized as element or isotope symbol."),
    ("((CH3", "Error during input molecule expansion"),
])
def test_rejected_formula_raises_its_class_with_the_parser_text(formula, text):
    with pytest.raises(qxtools.QxInvalidFormula) as info:
        qxtools.mass(formula)
    assert info.value.code == 10
    assert info.value.text == text
    assert text in str(info.value)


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
    found = qxtools.decompose(46.04, elements="CHO", tolerance=0.04, rules=())
    assert [c.formula for c in found] == ["C2H6O", "CH2O2", "C3H10"]
    errors = [abs(c.error_u) for c in found]
    assert errors == sorted(errors)
    best = found[0]
    assert best.mass == pytest.approx(24 + 6 * H + O, abs=1e-12)
    assert best.error_u == pytest.approx(46.04 - best.mass, abs=1e-15)


def test_decompose_ppm_components_and_filters():
    assert [c.formula for c in qxtools.decompose(46.0419, elements="CHO", ppm=5)] == ["C2H6O"]
    assert qxtools.decompose(46.0419, elements="CHO", ppm=5)[0].error_ppm == pytest.approx(
        (46.0419 - qxtools.mass("C2H6O")) / qxtools.mass("C2H6O") * 1e6)
    custom = qxtools.decompose(46.04, elements={"C": 12.0, "H": H, "O": O}, tolerance=0.04)
    assert len(custom) == 3
    no_c3 = qxtools.decompose(46.04, "CHO", tolerance=0.04, filters=[("C", 0, 2)], rules=())
    assert [c.formula for c in no_c3] == ["C2H6O", "CH2O2"]
    ratio = qxtools.decompose(46.04, "CHO", tolerance=0.04, filters=[("H", "C", 3, 3)])
    assert [c.formula for c in ratio] == ["C2H6O"]
    with pytest.raises(ValueError):
        qxtools.decompose(46.04, "CHO", filters=[("N", 0, 2)])
    with pytest.raises(ValueError):
        qxtools.decompose(46.04, "chO")
    assert qxtools.decompose(12.5, "C", tolerance=0.01) == []


def test_decompose_refusals_and_abort():
    with pytest.raises(ValueError, match="target"):
        qxtools.decompose(float("nan"), "CHO")
    with pytest.raises(qxtools.QxAborted) as info:
        # Nothing to prune within 50 u, and only compositions with 8 sulfur atoms or more
        # are kept: the search walks its candidate limit while recording few.
        qxtools.decompose(350.0, "CHNOPS", tolerance=50, filters=[("S", 8, 1e9)], rules=())
    assert info.value.code == 12
    assert len(info.value.candidates) > 0


def test_rules_drop_implausible_candidates():
    # C3H10 has RDBE -1 and CH2O2 an O/C ratio of 2.
    assert [c.formula for c in qxtools.decompose(46.04, "CHO", tolerance=0.04)] == ["C2H6O"]
    kept = qxtools.decompose(46.04, "C, H, O", tolerance=0.04, rules=["rdbe", "nitrogen"])
    assert [c.formula for c in kept] == ["C2H6O", "CH2O2"]
    assert kept[1].rdbe == 1.0
    assert qxtools.broken_rules("CH27P5") == ({"rdbe", "ratios"}, -9.0)
    assert qxtools.broken_rules("C8H10N4O2") == (set(), 6.0)
    with pytest.raises(ValueError):
        qxtools.decompose(46.04, "CHO", tolerance=0.04, rules=["golden"])


@pytest.mark.parametrize("ion,mz,best", [
    ("[M+H]+", 181.0707, "C6H12O6"),
    ("[M+H]+", 195.0877, "C8H10N4O2"),
    ("[M+Na]+", 203.0526, "C6H12O6"),
    ("[M-H]-", 179.0561, "C6H12O6"),
])
def test_ions(ion, mz, best):
    found = qxtools.decompose(mz, "C H N O", ppm=3, ion=ion)
    assert found[0].formula == best
    assert found[0].mz == pytest.approx(qxtools.ion_mz(ion, qxtools.mass(best)), abs=1e-12)
    assert found[0].error_u == pytest.approx(mz - found[0].mz, abs=1e-12)
    for c in found:
        assert qxtools.broken_rules(c.formula)[0] == set()


def test_ion_arithmetic_and_hill_order():
    e, h = 0.00054857990943, 1.00782503223
    assert qxtools.ion_mz("[M+H]+", 100.0) == pytest.approx(100.0 + h - e, abs=1e-12)
    assert qxtools.ion_neutral_mass("[M+2H]2+", 51.0) == pytest.approx(102 - 2 * h + 2 * e,
                                                                       abs=1e-12)
    with pytest.raises(qxtools.QxInvalidFormula) as info:
        qxtools.ion_mz("[M+Xy]+", 100.0)
    assert "Xy is not recognized" in info.value.text
    assert qxtools.hill_formula("ClC6H5") == "C6H5Cl"
    assert qxtools.hill_formula("C5[13C]H12O6") == "C5[13C]H12O6"
    assert [c.formula for c in qxtools.decompose(112.0083, "CHCl", ppm=5)] == ["C6H5Cl"]


def test_isotope_scoring_ranks_by_pattern():
    # Glucose and a nitrogen-bearing neighbour at the same nominal mass, told apart by M+2.
    pattern = qxtools.isotope_pattern("C6H13O6+")
    m1, m2 = pattern.abundances[1], pattern.abundances[2]
    found = qxtools.decompose(181.0707, "CHNO", ppm=20, ion="[M+H]+", isotopes=[m1, m2])
    assert found[0].formula == "C6H12O6"
    assert found[0].isotope_deviation == pytest.approx(0.0, abs=1e-3)
    devs = [c.isotope_deviation for c in found]
    assert devs == sorted(devs)


def test_labelled_pattern():
    heavy = qxtools.isotope_pattern("[13C]6H12O6")
    assert heavy.masses[0] == pytest.approx(186.0835171, abs=1e-6)
