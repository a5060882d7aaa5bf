#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs `qx demo` on one seed at two sizes and checks its report.

Usage: check_demo.py QX SEED SMALL LARGE (SEED 0: the demo's fixed seed). Every recovered
quantity must lie within its tolerance or be stated as not recoverable; tolerances must follow
the counting statistics, so the standard errors of counted quantities shrink with the root of
the number of extractions; the report files carry their names.
"""
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

from check_qx import read_png

QX = None
SEED = 0
SIZES = (1000, 5000)

SECTIONS = ["Calibration without calibration points", "Calibration refined",
            "Mass accuracy of the identified peaks", "Single-ion signal",
            "Ion rate per mass window", "Detected peak", "Encoded ion mobility"]
PNGS = ["spectrum.png", "calibration.png", "isotopes.png", "phd.png", "rate-N2.png",
        "mobility-N2.png", "mobility-map.png", "mobility-encoded.png"]
CSVS = ["spectrum.csv", "peaks.csv", "candidates.csv", "isotopes.csv", "histograms.csv",
        "rates.csv", "mobility.csv"]

_RUNS = {}


def demo(waveforms):
    """The report of one run, its exit code, its output directory (run once per size)."""
    if waveforms not in _RUNS:
        tmp = tempfile.TemporaryDirectory()
        out_dir = os.path.join(tmp.name, "demo-output")
        args = [QX, "demo", "--output", out_dir, "--waveforms", str(waveforms), "--json"]
        if SEED:
            args += ["--seed", str(SEED)]
        p = subprocess.run(args, capture_output=True, text=True, timeout=600)
        _RUNS[waveforms] = (tmp, p.returncode, json.loads(p.stdout) if p.stdout else None,
                            out_dir, p.stderr)
    return _RUNS[waveforms][1:]


def row_key(q):
    # The section titles of the refined calibration and of the detected peak carry numbers.
    return (q["section"].split(" on ")[0].split(" at ")[0], q["name"].split(" among ")[0])


class DemoRun(unittest.TestCase):
    def test_every_row_within_tolerance_or_not_recoverable(self):
        for waveforms in SIZES:
            rc, doc, out_dir, err = demo(waveforms)
            self.assertEqual(rc, 0, f"{waveforms} waveforms: {err}")
            self.assertEqual(doc["failures"], 0)
            self.assertEqual(doc["waveforms"], waveforms)
            sections = {row_key(q)[0].split(" (")[0] for q in doc["quantities"]}
            for section in SECTIONS:
                self.assertIn(section, sections)
            for q in doc["quantities"]:
                with self.subTest(waveforms=waveforms, quantity=q["section"] + ": " + q["name"]):
                    self.assertTrue(q["within"])
                    if q["recoverable"]:
                        self.assertIsNotNone(q["recovered"])
                        # Only the rank of a composition is exact.
                        if not q["name"].startswith("rank of"):
                            self.assertGreater(q["standard_error"], 0)
                        self.assertAlmostEqual(
                            q["tolerance"],
                            doc["coverage"] * q["standard_error"] + q["systematic_bound"])
                        self.assertLessEqual(abs(q["recovered"] - q["truth"]), q["tolerance"])
                    else:
                        self.assertIsNone(q["recovered"])
                        self.assertIn("not recoverable", q["reason"])

    def test_large_run_recovers_everything(self):
        rc, doc, _, err = demo(SIZES[1])
        self.assertEqual(rc, 0, err)
        self.assertEqual(doc["unrecoverable"], 0)
        self.assertEqual([q["name"] for q in doc["quantities"] if not q["recoverable"]], [])

    def test_standard_errors_follow_the_counts(self):
        # Counted quantities: the standard error scales as 1/sqrt(extractions); a tolerance
        # picked by hand would not move.
        small, large = demo(SIZES[0])[1], demo(SIZES[1])[1]
        expected = math.sqrt(SIZES[1] / SIZES[0])
        errors = {row_key(q): q["standard_error"] for q in small["quantities"] if q["recoverable"]}
        checked = 0
        for q in large["quantities"]:
            key = row_key(q)
            counted = key[0].startswith("Mass accuracy") or key[1].endswith("(counted)") or \
                key[0].startswith("Calibration refined")
            if not counted or key not in errors or not q["recoverable"]:
                continue
            with self.subTest(quantity=key):
                ratio = errors[key] / q["standard_error"]
                self.assertGreater(ratio, expected / 2)
                self.assertLess(ratio, expected * 2)
                checked += 1
        self.assertGreater(checked, 20)

    def test_small_run_says_what_it_cannot_recover(self):
        # 200 extractions hold some 17 ions of the M+1 peak of C7H8+: too few for its height,
        # which the report must say instead of failing.
        rc, doc, _, err = demo(200)
        self.assertEqual(rc, 0, err)
        self.assertEqual(doc["failures"], 0)
        rows = {q["name"]: q for q in doc["quantities"]}
        ratio = rows["M+1 relative to M"]
        self.assertFalse(ratio["recoverable"])
        self.assertRegex(ratio["reason"], r"^not recoverable from 1[0-9] ions$")
        self.assertEqual(doc["unrecoverable"],
                         sum(1 for q in doc["quantities"] if not q["recoverable"]))

    def test_report_files_and_outputs(self):
        rc, doc, out_dir, err = demo(SIZES[0])
        self.assertEqual(rc, 0, err)
        with open(os.path.join(out_dir, "report.json")) as f:
            self.assertEqual(json.load(f)["quantities"], doc["quantities"])
        with open(os.path.join(out_dir, "report.txt")) as f:
            text = f.read()
        self.assertIn("Mass accuracy of the identified peaks", text)
        self.assertIn("quantities within tolerance", text)
        for stray in ("r.report.json", "r.report.txt"):
            self.assertFalse(os.path.exists(os.path.join(out_dir, stray)))
        for png in PNGS:
            self.assertGreater(read_png(os.path.join(out_dir, png))[0], 0, png)
        for csv in CSVS:
            with open(os.path.join(out_dir, csv)) as f:
                self.assertGreater(len(f.readlines()), 1, csv)


if __name__ == "__main__":
    QX = sys.argv[1]
    SEED = int(sys.argv[2])
    SIZES = (int(sys.argv[3]), int(sys.argv[4]))
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(DemoRun)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
