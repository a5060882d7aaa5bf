#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the built qx tool on formulas, element lists and ions written as people write them.

Usage: check_chemistry_input.py QX. Exits 77 when mass and decompose are not built.
"""
import json
import sys
import unittest

import qxrun
from qxrun import run, run_json


H, C13, O, E = 1.00782503223, 13.0033548351, 15.9949146196, 0.00054857990943


class Formulas(unittest.TestCase):
    def test_arguments_reach_the_library_verbatim(self):
        cases = [  # argument, sum formula, mass
            ("[13C]", "[13C]", C13),
            ("[2H]2O", "[2H]2O", 2 * 2.01410177812 + O),
            ("[13C]H4[13C]", "[13C]2H4", 2 * C13 + 4 * H),
            ("{C6H5}2", "C12H10", 144 + 10 * H),
            ("ClC6H5", "C6H5Cl", 72 + 5 * H + 34.968852682),
            ("NH4+", "H4N+", 14.0030740044 + 4 * H - E),
        ]
        for arg, hill, mass in cases:
            with self.subTest(arg=arg):
                doc = run_json("mass", arg)
                self.assertEqual(len(doc), 1)
                self.assertEqual(doc[0]["formula"], arg)
                self.assertEqual(doc[0]["sum_formula"], hill)
                self.assertAlmostEqual(doc[0]["mass"], mass, places=9)

    def test_bad_entries_are_reported_and_the_rest_goes_on(self):
        rc, out, err = run("mass", "H2O", "C6H12O6,H2O", "[C13]", "CO2", "--json")
        self.assertEqual(rc, 1)
        self.assertEqual([d["formula"] for d in json.loads(out)], ["H2O", "CO2"])
        self.assertEqual(err.splitlines(), [
            "qx: C6H12O6,H2O: C6H12O6,1H2O1 is not recognized as element or isotope symbol.",
            "qx: [C13]: [1C13] is not recognized as element or isotope symbol."])
        rc, _, err = run("mass", "h2o")
        self.assertEqual(err.strip(), "qx: h2o: h2o1 is not recognized as element or isotope symbol.")

    def test_formulas_from_standard_input(self):
        doc = run_json("mass", "-", "H2O", stdin="CH4 [13C]H4\n\nNH4+\n")
        self.assertEqual([d["formula"] for d in doc], ["CH4", "[13C]H4", "NH4+", "H2O"])
        self.assertEqual(run("mass")[0], 2)

    def test_isotopes_of_labelled_formula(self):
        doc = run_json("isotopes", "[13C]6H12O6")
        self.assertAlmostEqual(doc["lines"][0]["mz"], 6 * C13 + 12 * H + 6 * O, places=8)
        self.assertEqual(doc["sum_formula"], "[13C]6H12O6")


class Decompose(unittest.TestCase):
    def test_element_lists_in_every_written_form(self):
        want = None
        for written in ("CHNO", "C,H,N,O", "C, H, N, O", "C H N O"):
            with self.subTest(elements=written):
                doc = run_json("decompose", "181.0707", "--ion", "[M+H]+", "--ppm", "3",
                               "--elements", written)
                self.assertEqual([c["label"] for c in doc["components"]], ["C", "H", "N", "O"])
                got = [c["formula"] for c in doc["candidates"]]
                want = want or got
                self.assertEqual(got, want)
        for bad, named in (("CHXyO", "Xy is not recognized"), ("chno", "'c' does not start")):
            rc, _, err = run("decompose", "100", "--ppm", "3", "--elements", bad)
            self.assertEqual(rc, 2)
            self.assertIn(named, err)

    def test_ions_first_candidates_and_rules(self):
        cases = [  # m/z, ion, first candidate
            (181.0707, "[M+H]+", "C6H12O6"),
            (195.0877, "[M+H]+", "C8H10N4O2"),
            (203.0526, "[M+Na]+", "C6H12O6"),
            (179.0561, "[M-H]-", "C6H12O6"),
            (215.0328, "[M+Cl]-", "C6H12O6"),
            (91.0390, "[M+2H]2+", "C6H12O6"),
        ]
        for mz, ion, first in cases:
            with self.subTest(ion=ion, mz=mz):
                doc = run_json("decompose", mz, "--ion", ion, "--ppm", "3", "--elements", "CHNO")
                self.assertEqual(doc["candidates"][0]["formula"], first)
                for c in doc["candidates"]:
                    self.assertEqual(float(c["rdbe"]), int(c["rdbe"]))
                    self.assertGreaterEqual(c["rdbe"], 0)
                    self.assertAlmostEqual(c["error_u"], mz - c["mz"], places=9)

    def test_rules_switch_off_one_by_one(self):
        args = ["decompose", "46.04", "--elements", "C,H,O", "--tol", "0.04"]
        names = lambda *extra: [c["formula"] for c in run_json(*args, *extra)["candidates"]]
        self.assertEqual(names(), ["C2H6O"])
        self.assertEqual(names("--no-element-ratios"), ["C2H6O", "CH2O2"])
        self.assertEqual(names("--no-rdbe", "--no-nitrogen-rule", "--no-element-ratios"),
                         ["C2H6O", "CH2O2", "C3H10"])
        self.assertEqual(names("--no-rules"), ["C2H6O", "CH2O2", "C3H10"])

    def test_isotope_scoring(self):
        rc, out, _ = run("decompose", "181.0707", "--ion", "[M+H]+", "--ppm", "20",
                         "--elements", "CHNO", "--isotopes", "6.9,1.3")
        self.assertEqual(rc, 0)
        self.assertIn("isotope dev (%)", out)
        doc = run_json("decompose", "181.0707", "--ion", "[M+H]+", "--ppm", "20",
                       "--elements", "CHNO", "--isotopes", "6.9,1.3")
        devs = [c["isotope_deviation"] for c in doc["candidates"]]
        self.assertEqual(doc["candidates"][0]["formula"], "C6H12O6")
        self.assertEqual(devs, sorted(devs))

    def test_refused_ion(self):
        rc, _, err = run("decompose", "181.07", "--ion", "[M+H]", "--ppm", "3")
        self.assertEqual(rc, 2)
        self.assertIn("the charge is missing", err)


if __name__ == "__main__":
    qxrun.QX = sys.argv[1]
    help_text = run("--help")[1]
    if "mass" not in help_text or "decompose" not in help_text:
        sys.exit(77)
    result = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
