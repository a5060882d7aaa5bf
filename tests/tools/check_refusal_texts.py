# SPDX-License-Identifier: MIT
"""qx passes on the library's own reason when the library refuses: one refusal each of
fitpeak, calibrate, singleion and image shows the library's text that names the argument,
and demux names the length it refuses.
Usage: check_refusal_texts.py QX."""
import os
import struct
import sys
import unittest

import qxrun
from qxrun import run, ScratchCase


class RefusalTexts(ScratchCase):
    def assertRefused(self, args, text):
        rc, out, err = run(*args)
        self.assertNotEqual(rc, 0, out)
        self.assertIn(text, err)
        self.assertNotIn("Invalid parameter", err)

    def test_fitpeak_names_the_missing_maximum(self):
        rising = self.path("rising.csv", "\n".join(str(k * k) for k in range(20)))
        self.assertRefused(["fitpeak", rising],
                           "no start values: no maximum of y inside the data (it is at an end, or no y is finite)")

    def test_calibrate_names_too_few_points(self):
        points = self.path("points.csv", "\n".join(
            f"{m},{1000 * m ** 0.5 + 50}" for m in (18, 28, 40, 78)))
        self.assertRefused(["calibrate", "--mode", "4", points],
                           "nbrPoints 4 below the 5 parameters of mode 4")

    def test_singleion_names_the_option(self):
        waves = os.path.join(self.dir.name, "waves.bin")
        with open(waves, "wb") as f:
            f.write(struct.pack("<100f", *([0.0] * 100)))
        self.assertRefused(["singleion", waves, "--samples", "100", "--window", "1:10",
                            "--option", "NbrBits=31"], "NbrBits 31 outside 1..30")
        self.assertRefused(["singleion", waves, "--samples", "100", "--window", "1:10",
                            "--option", "nbrbits=8"], 'option "nbrbits" is not known')

    def test_image_names_the_gamma(self):
        data = self.path("data.csv", "0,1\n2,3\n")
        out = os.path.join(self.dir.name, "out.png")
        # Positive as a double, zero as the library's float.
        self.assertRefused(["image", data, out, "--palette", "0", "--gamma", "1e-50"],
                           "gamma must be positive")

    def test_demux_names_the_sequence_length(self):
        # The library's one reachable refusal, a sequence beyond 2^26 samples, needs a profile
        # that long; qx compares the profile's length with the sequence first and says so.
        profiles = self.path("profiles.csv", ",".join(["1"] * 7) + "\n")
        self.assertRefused(["demux", profiles, "--order", "24", "--oversampling", "63",
                            "--taps", "1", "--seed", "1"],
                           "7 values, the sequence has 1056964545 samples")


if __name__ == "__main__":
    qxrun.QX = sys.argv.pop(1)
    unittest.main()
