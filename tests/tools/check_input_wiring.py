# SPDX-License-Identifier: MIT
"""The spectrum inputs beyond plain tables in the subcommands that read spectra, waveforms or
profiles: each gives the same result from an HDF5 dataset, a raw binary file or picked table
columns as from its usual table. Usage: check_input_wiring.py QX (Debian's numpy and h5py)."""
import math
import sys
import unittest

import h5py
import numpy as np

import qxrun
from qxrun import run, run_json, ScratchCase


class Wiring(ScratchCase):
    def test_demux_profiles_from_hdf5_and_raw_records(self):
        seq = [1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1]  # order 3, oversampling 2, taps 3, seed 1
        profiles = np.array([seq, seq[-4:] + seq[:-4]], dtype=np.int16) * 7
        gates = ["--order", 3, "--oversampling", 2, "--taps", 3, "--seed", 1]
        csv = self.path("p.csv")
        np.savetxt(csv, profiles, fmt="%d", delimiter=",")
        h5 = self.path("p.h5")
        with h5py.File(h5, "w") as f:
            f["runs/profiles"] = profiles
            f["runs/short"] = profiles[:, :13]
        raw = self.path("p.i16")
        profiles.astype("<i2").tofile(raw)
        expected = run_json("demux", csv, *gates)["profiles"]
        self.assertEqual(run_json("demux", f"{h5}:/runs/profiles", *gates)["profiles"], expected)
        self.assertEqual(run_json("demux", raw, "--dtype", "int16", *gates)["profiles"], expected)
        rc, _, err = run("demux", f"{h5}:/runs/short", *gates)
        self.assertEqual(rc, 2)
        self.assertIn("13-sample profiles, the sequence has 14 samples", err)

    def test_fitpeak_on_named_columns_and_hdf5(self):
        x = np.arange(60, 180, dtype=float)
        y = 50 * np.exp(-4 * math.log(2) * (x - 120.25) ** 2 / 9) + 3
        two = self.path("peak.csv")
        np.savetxt(two, np.column_stack([x, y]), delimiter=",")
        four = self.path("four.csv")
        with open(four, "w") as f:
            f.write("time,index,counts,flag\n")
            for xi, yi in zip(x, y):
                f.write(f"{xi * 0.5},{xi},{yi},0\n")
        h5 = self.path("peak.h5")
        with h5py.File(h5, "w") as f:
            f["y"] = y.astype(np.float32)
        expected = run_json("fitpeak", two, "--shape", "gauss")
        named = run_json("fitpeak", four, "--x-column", "index", "--y-column", "counts",
                         "--shape", "gauss")
        self.assertAlmostEqual(named["position"], expected["position"], places=6)
        # The dataset has no abscissa: the position is the sample index from 0.
        fromH5 = run_json("fitpeak", f"{h5}:/y", "--shape", "gauss")
        self.assertAlmostEqual(fromH5["position"], expected["position"] - 60, places=3)

    def test_autocal_on_hdf5_and_raw(self):
        spectrum = np.zeros(3700)
        spectrum[[600, 1200, 1800, 2400, 3000, 3600]] = 100.0
        csv = self.path("s.csv")
        np.savetxt(csv, spectrum)
        h5 = self.path("s.h5")
        with h5py.File(h5, "w") as f:
            f.create_dataset("stack", data=np.stack([spectrum, 2 * spectrum]).astype(np.uint16),
                             chunks=(1, 512))
        raw = self.path("s.f64")
        spectrum.astype("<f8").tofile(raw)
        args = ["--peaks", 6, "--blanking", -700]
        expected = run_json("autocal", csv, *args)["params"]
        for source in ([f"{h5}:/stack", "--index", 1], [raw, "--dtype", "float64"]):
            got = run_json("autocal", *source, *args)["params"]
            self.assertEqual(got, expected, source)

    def test_singleion_waveforms_from_hdf5_and_int16_records(self):
        codes = [5, 5, 12, 15, 9, 5, 5]  # 500 mV over 256 codes, baseline 5, threshold 8
        mv = np.array([codes] * 5, dtype=float) * 500 / 256
        csv = self.path("w.csv")
        np.savetxt(csv, mv, delimiter=",", fmt="%r")
        h5 = self.path("w.h5")
        with h5py.File(h5, "w") as f:
            f["waveforms"] = mv.astype(np.float32)
        raw = self.path("w.i16")
        # Whole codes as int16, then the scale through the processing options.
        np.array([codes] * 5, dtype="<i2").tofile(raw)
        window = ["--window", "0:36", "--option", "MassCalibParam1=1"]
        expected = run_json("singleion", csv, *window)["windows"][0]
        got = run_json("singleion", f"{h5}:/waveforms", *window)["windows"][0]
        self.assertEqual((got["events"], got["waveforms"]), (expected["events"], 5))
        self.assertAlmostEqual(got["mean"], expected["mean"], places=4)
        codes16 = run_json("singleion", raw, "--dtype", "int16", "--samples", 7, *window)
        self.assertEqual(codes16["windows"][0]["waveforms"], 5)


if __name__ == "__main__":
    qxrun.QX = sys.argv.pop(1)
    unittest.main()
