# SPDX-License-Identifier: MIT
"""qx fitpeak, calibrate and autocal report the numbers people quote: errors, area, baseline
at the peak, resolving power, RMS residual in ppm; and warn or refuse where a result would
mislead. Usage: check_fits.py QX."""
import json
import math
import random
import sys
import unittest

import qxrun
from qxrun import run, ScratchCase


class Fits(ScratchCase):
    def test_fitpeak_reports_area_baseline_and_resolving_power(self):
        k = 4 * math.log(2)
        rows = [(x, 50 * math.exp(-k * (x - 120.25) ** 2 / 9) + 3 + 0.01 * x)
                for x in range(60, 180)]
        f = self.path("peak.csv", "\n".join(f"{x},{y}" for x, y in rows))
        rc, out, err = run("fitpeak", f, "--shape", "gauss", "--baseline", "--calibration",
                           "0:2000,50", "--json")
        self.assertEqual(rc, 0, err)
        doc = json.loads(out)
        self.assertEqual(doc["type"], 3)
        self.assertEqual(doc["shape_name"], "gauss")
        self.assertAlmostEqual(doc["area"], 50 * 3 * math.sqrt(math.pi / k), delta=1e-6)
        self.assertAlmostEqual(doc["baseline_at_peak"], 3 + 0.01 * 120.25, delta=1e-6)
        self.assertLess(doc["position_std_err"], 1e-6)  # exact data
        mass = ((120.25 - 50) / 2000) ** 2
        dm = ((121.75 - 50) / 2000) ** 2 - ((118.75 - 50) / 2000) ** 2
        self.assertAlmostEqual(doc["mass"], mass, delta=1e-9 * mass)
        self.assertAlmostEqual(doc["resolving_power"], mass / dm, delta=1e-6 * mass / dm)
        rc, _, err = run("fitpeak", f, "--shape", "round")
        self.assertEqual(rc, 2)
        self.assertIn("--shape round", err)

    def test_calibrate_reports_ppm_and_warns(self):
        masses = [1, 14, 18, 28, 44, 78, 130, 200]
        rnd = random.Random(4)
        points = [(m, 2000 * math.sqrt(m) + 50 + rnd.gauss(0, 0.2)) for m in masses]
        good = self.path("good.csv", "\n".join(f"{m},{t}" for m, t in points))
        rc, out, err = run("calibrate", "-m", "0", good, "--json")
        self.assertEqual(rc, 0, err)
        doc = json.loads(out)
        rel = [p["residual_ppm"] for p in doc["points"]]
        self.assertAlmostEqual(doc["rms_ppm"], math.sqrt(sum(r * r for r in rel) / len(rel)),
                               delta=1e-6)
        self.assertEqual(len(doc["params_std_err"]), 2)
        self.assertTrue(all(e > 0 for e in doc["params_std_err"]))
        self.assertEqual(doc["warnings"], [])
        swapped = self.path("swapped.csv", "\n".join(f"{t},{m}" for m, t in points))
        rc, _, err = run("calibrate", "-m", "0", swapped)
        self.assertEqual(rc, 0)
        self.assertIn("swapped", err)
        self.assertIn("ppm", err)

    def test_autocal_refuses_noise_and_reaches_the_wide_search(self):
        rnd = random.Random(5)
        noise = self.path("noise.csv", "\n".join(str(rnd.gauss(10, 1)) for _ in range(20000)))
        for wide in ([], ["--wide"]):
            rc, _, err = run("autocal", noise, *wide)
            self.assertEqual(rc, 2, err)
            self.assertIn("noise", err)
        # p1 = 200 lies only in the wide grid.
        spectrum = [0.0] * 4000
        for m in (49, 64, 81, 100, 121, 144):
            spectrum[int(200 * math.sqrt(m))] = 100.0
        f = self.path("spectrum.csv", "\n".join(map(str, spectrum)))
        rc, out, err = run("autocal", f, "--peaks", "6", "--blanking", "-700", "--wide",
                           "--json")
        self.assertEqual(rc, 0, err)
        p1, p2 = json.loads(out)["params"]
        for m in (49, 100, 144):
            mass = ((int(200 * math.sqrt(m)) - p2) / p1) ** 2
            self.assertAlmostEqual(mass, round(mass), delta=0.05)


if __name__ == "__main__":
    qxrun.QX = sys.argv.pop(1)
    unittest.main(verbosity=2)
