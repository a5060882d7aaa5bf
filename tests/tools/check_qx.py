#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the built qx tool and checks its outputs, JSON, exit codes and messages.

Usage: check_qx.py QX GROUP. The expected values are those the library's own tests hold to;
the tool must only pass them through. Exits 77 when the group's subcommands are not built.
"""
import json
import math
import os
import struct
import sys
import unittest
import zlib

import qxrun
from qxrun import run, run_json, ScratchCase


_SUBCOMMANDS = None


def available(command):
    """Whether the build offers the subcommand (listed in qx --help)."""
    global _SUBCOMMANDS
    if _SUBCOMMANDS is None:
        out = run("--help")[1]
        part = out.split("Subcommands:", 1)[1] if "Subcommands:" in out else ""
        _SUBCOMMANDS = {line.split()[0] for line in part.splitlines() if line.strip()}
    return command in _SUBCOMMANDS


def read_png(path):
    """Width, height and RGB rows of an 8-bit RGB PNG, decoded with zlib alone."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat, width = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2), "not 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        ft = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if ft == 1:
                line[i] = (line[i] + a) & 255
            elif ft == 2:
                line[i] = (line[i] + b) & 255
            elif ft == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ft == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pr) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


class Base(ScratchCase):
    commands = ()

    def setUp(self):
        missing = [c for c in self.commands if not available(c)]
        if missing:
            self.skipTest("not built: " + ", ".join(missing))
        super().setUp()


class Chemistry(Base):
    commands = ("mass", "isotopes")

    def test_masses(self):
        doc = run_json("mass", "H2O", "NH4", "NH4+", "SO4", "SO4--")
        m = {d["formula"]: d["mass"] for d in doc}
        self.assertAlmostEqual(m["H2O"], 18.0105646841, places=9)
        self.assertAlmostEqual(m["NH4+"], m["NH4"] - 0.00054857990943, places=12)
        self.assertAlmostEqual(m["SO4--"], (m["SO4"] + 2 * 0.00054857990943) / 2, places=12)
        rc, out, _ = run("mass", "H2O")
        self.assertEqual(rc, 0)
        self.assertIn("18.010565", out)

    def test_isotope_patterns(self):
        cases = [  # formula, exact, expected (m/z, abundance) lines
            ("C", False, [(12.0, 100.0), (13.0033548351, 1.07 / 98.93 * 100)]),
            ("C", True, [(12.0, 100.0), (13.0033548351, 1.07 / 98.93 * 100),
                         (14.0032419884, 0.0)]),
            ("Cl2", False, [(None, 100.0), (None, 2 * 24.24 / 75.76 * 100),
                            (None, (24.24 / 75.76) ** 2 * 100)]),
        ]
        for formula, exact, want in cases:
            with self.subTest(formula=formula, exact=exact):
                args = ["isotopes", formula, "--limit", "0"] + (["--exact"] if exact else [])
                lines = run_json(*args)["lines"]
                self.assertEqual(len(lines), len(want))
                for got, (mz, ab) in zip(lines, want):
                    if mz is not None:
                        self.assertAlmostEqual(got["mz"], mz, places=8)
                    self.assertAlmostEqual(got["abundance"], ab, places=6)
        labelled = run_json("isotopes", "[13C]H4")["lines"]
        natural = run_json("isotopes", "H4")["lines"]
        self.assertEqual(len(labelled), len(natural))
        self.assertAlmostEqual(labelled[0]["mz"], natural[0]["mz"] + 13.0033548351, places=8)

    def test_stick_plot(self):
        png = self.path("cl2.png")
        rc, out, _ = run("isotopes", "Cl2", "--plot", png)
        self.assertEqual(rc, 0)
        self.assertIn("100.0000", out)
        w, h, rows = read_png(png)
        self.assertEqual((w, h), (900, 540))
        self.assertTrue(any(b"\x28\x5a\xc8" in r for r in rows), "no stick drawn")


class Decomposition(Base):
    commands = ("decompose",)

    def test_ranked_candidates(self):
        doc = run_json("decompose", "46.0418648", "--elements", "C,H,O", "--tol", "0.001")
        names = [c["formula"] for c in doc["candidates"]]
        self.assertEqual(names[0], "C2H6O")
        self.assertLess(abs(doc["candidates"][0]["error_u"]), 1e-4)
        self.assertNotIn("CH2O2", names)
        errs = [abs(c["error_u"]) for c in doc["candidates"]]
        self.assertEqual(errs, sorted(errs))
        c0 = doc["candidates"][0]
        self.assertAlmostEqual(c0["error_ppm"], c0["error_u"] / 46.0418648 * 1e6, places=6)
        # Element masses are the library's formula masses.
        h = run_json("mass", "H")[0]["mass"] if available("mass") else 1.00782503223
        self.assertAlmostEqual(doc["components"][1]["mass"], h, places=10)

    def test_filters_and_components(self):
        doc = run_json("decompose", "46.0418648", "--elements", "C,H,O", "--tol", "0.05",
                       "--filter", "O=0:0", "--top", "0", "--no-rules")
        self.assertTrue(doc["candidates"])
        self.assertFalse(any("O" in c["formula"] for c in doc["candidates"]))
        doc = run_json("decompose", "39", "--component", "C=12", "--component",
                       "K=38.9637064864", "--tol", "0.5")
        self.assertEqual(doc["candidates"][0]["formula"], "K")
        doc = run_json("decompose", "46.0418648", "--elements", "C,H,O", "--ppm", "2")
        self.assertAlmostEqual(doc["tolerance"], 46.0418648 * 2e-6, places=12)

    def test_usage_errors(self):
        for args in (["46.04"], ["46.04", "--ppm", "5", "--tol", "0.1"],
                     ["46.04", "--tol", "0.1", "--filter", "Q=0:1"],
                     ["46.04", "--tol", "0.1", "--filter", "O=1"]):
            with self.subTest(args=args):
                self.assertEqual(run("decompose", *args)[0], 2)


class Calibration(Base):
    commands = ("calibrate", "tof2mass", "mass2tof", "autocal")

    def test_two_points_exact(self):
        pts = self.path("pts.csv", "mass,sample\n100,20050\n400,40050\n")
        doc = run_json("calibrate", "--mode", "0", pts)
        self.assertAlmostEqual(doc["params"][0], 2000, places=9)
        self.assertAlmostEqual(doc["params"][1], 50, places=9)
        self.assertEqual(doc["description"], "i = p1*sqrt(m) + p2")
        for p in doc["points"]:
            self.assertLess(abs(p["residual_ppm"]), 1e-6)

    def test_fit_residuals(self):
        # Points of i = 2000 sqrt(m) + 50 with one point moved by 2 samples.
        rows = [(m, 2000 * math.sqrt(m) + 50) for m in (18, 28, 32, 40, 44)]
        rows[2] = (rows[2][0], rows[2][1] + 2)
        pts = self.path("pts.csv", "".join(f"{m},{i},1\n" for m, i in rows))
        doc = run_json("calibrate", "-m", "0", pts)
        worst = max(doc["points"], key=lambda p: abs(p["residual_ppm"]))
        self.assertEqual(worst["mass"], 32)
        for p in doc["points"]:
            fitted = ((p["sample"] - doc["params"][1]) / doc["params"][0]) ** 2
            self.assertAlmostEqual(p["fitted_mass"], fitted, places=6)
        rc, out, _ = run("calibrate", "-m", "0", pts)
        self.assertIn("residual (ppm)", out)

    def test_conversions(self):
        self.assertAlmostEqual(run_json("tof2mass", "-m", "0", "-p", "2000,50",
                                        stdin="20050 40050\n")[0][1], 400, places=9)
        self.assertEqual(run_json("mass2tof", "-m", "0", "-p", "2000,50", stdin="100\n-1\n"),
                         [[20050.0], [0.0]])
        rc, out, _ = run("tof2mass", "-m", "0", "-p", "2000,50", stdin="20050\n")
        self.assertEqual((rc, out.strip()), (0, "100"))
        rc, _, err = run("tof2mass", "-m", "2", "-p", "2000,50", stdin="1\n")
        self.assertEqual(rc, 2)
        self.assertIn("mode 2 takes 3 parameters, 2 given", err)

    def test_refusals(self):
        four = self.path("four.csv", "10,100\n20,200\n30,300\n40,400\n")
        rc, _, err = run("calibrate", "--mode", "4", four)
        self.assertEqual(rc, 1)
        self.assertIn("nbrPoints 4 below the 5 parameters of mode 4", err)
        self.assertEqual(run("calibrate", "--mode", "7", four)[0], 2)

    def test_autocal(self):
        spectrum = [0.0] * 3700
        for i in (600, 1200, 1800, 2400, 3000, 3600):
            spectrum[i] = 100.0
        spectrum_file = self.path("spectrum.csv", "\n".join(map(str, spectrum)) + "\n")
        doc = run_json("autocal", spectrum_file, "--peaks", "6", "--blanking", "-700")
        self.assertAlmostEqual(doc["params"][0], 599.667, delta=0.01)
        self.assertAlmostEqual(doc["params"][1], 601.333, delta=0.01)
        short = self.path("short.csv", "1\n2\n3\n")
        rc, _, err = run("autocal", short, "--peaks", "2")
        self.assertEqual(rc, 1)
        self.assertIn("nbrPeaks 2 above a tenth of nbrSamples 3", err)


class PeakFit(Base):
    commands = ("fitpeak",)

    def gaussian(self):
        k = 4 * math.log(2)
        return [(x * 0.5, 10 * math.exp(-k * (x * 0.5 - 20.3) ** 2 / 4 ** 2) + 0.0)
                for x in range(81)]

    def test_gauss_fit(self):
        data = self.path("peak.csv", "x,y\n" + "".join(f"{x},{y!r}\n" for x, y in self.gaussian()))
        png = self.path("fit.png")
        doc = run_json("fitpeak", data, "--type", "0", "--plot", png)
        self.assertAlmostEqual(doc["position"], 20.3, places=6)
        self.assertAlmostEqual(doc["amplitude"], 10, places=6)
        self.assertAlmostEqual(doc["fwhm_left"], 4, places=6)
        self.assertEqual(doc["fwhm_left"], doc["fwhm_right"])
        self.assertEqual(doc["mu"], 0)
        self.assertEqual(read_png(png)[:2], (900, 540))
        doc = run_json("fitpeak", data, "--type", "1", "--from", "15", "--to", "25")
        self.assertEqual(doc["mu"], 1)
        self.assertEqual(doc["points"], 21)

    def test_refused_fits(self):
        edge = self.path("edge.csv", "5\n4\n3\n2\n1\n")  # maximum on the first point
        rc, _, err = run("fitpeak", edge)
        self.assertEqual(rc, 1)
        self.assertIn("no maximum of y inside the data", err)
        down = self.path("down.csv", "1,1\n3,2\n2,3\n")
        rc, _, err = run("fitpeak", down)
        self.assertEqual(rc, 2)
        self.assertIn("down.csv:3: abscissae must ascend", err)
        self.assertEqual(run("fitpeak", edge, "--type", "12")[0], 2)


class SingleIon(Base):
    commands = ("singleion",)
    # Codes 5 5 12 15 9 5 5 (default scale: 500 mV over 256 codes, baseline 5, threshold 8).
    CODES = [5, 5, 12, 15, 9, 5, 5]

    def waveform_mv(self):
        return [c * 500 / 256 for c in self.CODES]

    def test_histograms(self):
        n = 5
        csv = self.path("w.csv", "".join(",".join(map(repr, self.waveform_mv())) + "\n"
                                         for _ in range(n)))
        hist = self.path("h.csv")
        rc, out, err = run("singleion", csv, "--window", "0:36", "--option", "MassCalibParam1=1",
                           "--histograms", hist, "--json")
        self.assertEqual(rc, 0, err)
        self.assertEqual(err, "", "no progress bar when standard error is no terminal")
        doc = json.loads(out)
        w = doc["windows"][0]
        self.assertEqual((w["events"], w["waveforms"]), (n, n))
        self.assertAlmostEqual(w["mean"], 41.015625, places=5)
        with open(hist) as f:
            rows = f.read().split()
        self.assertIn("1,signal,41.015625,5", rows)
        self.assertIn("1,amplitude,19.53125,5", rows)
        # The same waveforms as raw float32 records.
        raw = self.path("w.f32")
        with open(raw, "wb") as f:
            for _ in range(n):
                f.write(struct.pack("<7f", *self.waveform_mv()))
        doc2 = run_json("singleion", raw, "--samples", "7", "--window", "0:36", "--option",
                        "MassCalibParam1=1")
        self.assertEqual(doc2["windows"][0]["mean"], w["mean"])

    def test_input_errors(self):
        raw = self.path("w.f32")
        with open(raw, "wb") as f:
            f.write(struct.pack("<6f", *self.waveform_mv()[:6]))
        rc, _, err = run("singleion", raw, "--samples", "7", "--window", "0:36")
        self.assertEqual(rc, 2)
        self.assertIn("24 bytes is not a whole number of records of 7 float32 samples", err)
        csv = self.path("w.csv", "1,2,3\n4,5\n")
        rc, _, err = run("singleion", csv, "--window", "0:36")
        self.assertEqual(rc, 2)
        self.assertIn("w.csv:2: 2 values, expected 3", err)
        csv = self.path("ok.csv", "1,2,3\n")
        rc, _, err = run("singleion", csv, "--window", "0:36", "--option", "Bogus=1")
        self.assertEqual(rc, 1)
        self.assertIn('option "Bogus" is not known', err)
        self.assertEqual(run("singleion", csv, "--window", "5:1")[0], 2)


class Demux(Base):
    commands = ("demux",)
    SEQ = [1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1]  # order 3, oversampling 2, taps 3, seed 1

    def test_profiles(self):
        # A profile holding the gate sequence itself de-multiplexes to a peak at drift time 0,
        # one shifted by 4 samples to a peak at 4.
        shifted = self.SEQ[-4:] + self.SEQ[:-4]
        csv = self.path("p.csv", ",".join(map(str, self.SEQ)) + "\n" +
                        ",".join(map(str, shifted)) + "\n")
        doc = run_json("demux", csv, "--order", "3", "--oversampling", "2", "--taps", "3",
                       "--seed", "1", "--threads", "2")
        self.assertEqual(doc["samples"], 14)
        for profile, peak in zip(doc["profiles"], (0, 4)):
            self.assertEqual(len(profile), 14)
            self.assertEqual(max(range(14), key=lambda j: profile[j]), peak)
        rc, out, _ = run("demux", csv, "--order", "3", "--oversampling", "2", "--taps", "3",
                         "--seed", "1")
        self.assertEqual(len(out.strip().split("\n")), 2)

    def test_wrong_lengths(self):
        csv = self.path("p.csv", ",".join(map(str, self.SEQ)) + "\n1,2,3\n")
        rc, _, err = run("demux", csv, "--order", "3", "--oversampling", "2", "--taps", "3",
                         "--seed", "1")
        self.assertEqual(rc, 2)
        self.assertIn("p.csv:2: 3 values, the sequence has 14 samples", err)
        self.assertEqual(run("demux", csv, "--order", "0", "--oversampling", "2", "--taps", "3",
                             "--seed", "1")[0], 2)


class Image(Base):
    commands = ("image",)

    def test_palettes(self):
        data = self.path("d.csv", "0,128,255\nnan,300,-1\n")
        png = self.path("d.png")
        doc = run_json("image", data, png, "--palette", "0", "--range", "0:255", "--bare")
        self.assertEqual((doc["width"], doc["height"]), (3, 2))
        w, h, rows = read_png(png)
        self.assertEqual((w, h), (3, 2))
        px = [[rows[y][3 * x:3 * x + 3] for x in range(3)] for y in range(2)]
        self.assertEqual(px[0], [bytes([0] * 3), bytes([128] * 3), bytes([255] * 3)])
        # invalid, above and below the range take the special colours
        self.assertEqual(px[1], [bytes([127] * 3), bytes([255] * 3), bytes([0] * 3)])
        run("image", data, png, "--palette", "5", "--range", "0:255", "--bare")
        px = read_png(png)[2][0]
        self.assertEqual(px[0:3], bytes([0, 0, 127]))   # jet: dark blue at the minimum
        self.assertEqual(px[6:9], bytes([127, 0, 0]))   # and dark red at the maximum

    def test_figure(self):
        data = self.path("d.csv", "0,128,255\nnan,300,-1\n")
        svg = self.path("d.svg")
        rc, _, err = run("image", data, svg, "--palette", "5", "--x-range", "10:40",
                         "--x-label", "drift time (ms)", "--bar-label", "counts")
        self.assertEqual(rc, 0, err)
        with open(svg) as f:
            text = f.read()
        for label in (">drift time (ms)<", ">row<", ">counts<", ">d.csv<"):
            self.assertIn(label, text)
        png = self.path("d.png")
        self.assertEqual(run("image", data, png, "--palette", "5")[0], 0)
        w, h, _ = read_png(png)
        self.assertGreater(w, 900)   # three values, scaled up with axes and a colour bar
        self.assertGreater(h, 300)
        self.assertEqual(run("image", data, png, "--palette", "5", "--y-range", "2:2")[0], 2)

    def test_refusals(self):
        data = self.path("d.csv", "1,2\n3,4\n")
        png = self.path("d.png")
        self.assertEqual(run("image", data, png, "--palette", "7")[0], 2)
        self.assertEqual(run("image", data, png, "--palette", "1", "--gamma", "0")[0], 2)
        self.assertEqual(run("image", data, png, "--palette", "1", "--range", "2:1")[0], 2)
        rc, _, err = run("image", data, os.path.join(self.dir.name, "no", "d.png"), "--palette", "1")
        self.assertEqual(rc, 2)
        self.assertIn("cannot write", err)


class Errors(Base):
    commands = ()

    def test_missing_file(self):
        for cmd in (["calibrate", "--mode", "0"], ["fitpeak"], ["autocal"]):
            if not available(cmd[0]):
                continue
            with self.subTest(cmd=cmd[0]):
                rc, _, err = run(*cmd, "no-such-file.csv")
                self.assertEqual(rc, 2)
                self.assertEqual(err.strip(), "no-such-file.csv: cannot open: No such file or directory")

    def test_malformed_lines(self):
        if not available("calibrate"):
            self.skipTest("calibrate not built")
        cases = [
            ("# points\n18,1000\n28,abc\n", "pts.csv:3: field 2: 'abc' is not a finite number"),
            ("18,1000\n28,,1\n", "pts.csv:2: field 2 is empty"),
            ("18,1000\n28\n", "pts.csv:2: 1 value, expected 2 to 3"),
            ("18,1000\n28,2000,1,5\n", "pts.csv:2: 4 values, expected 2 to 3"),
            ("18,1000\n28,inf\n", "pts.csv:2: field 2: 'inf' is not a finite number"),
            ("18,1000\n-28,2000\n", "pts.csv:2: the mass must be positive"),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                pts = self.path("pts.csv", text)
                rc, _, err = run("calibrate", "--mode", "0", pts)
                self.assertEqual(rc, 2)
                self.assertEqual(err.strip(), pts[:-len("pts.csv")] + message)

    def test_refused_formula(self):
        if not available("mass"):
            self.skipTest("mass not built")
        for args in (["mass", "H2O", "H2o"], ["isotopes", "H2o"]):
            with self.subTest(args=args):
                rc, out, err = run(*args)
                self.assertEqual(rc, 1)
                self.assertEqual(err.strip(),
                                 "qx: H2o: H2o1 is not recognized as element or isotope symbol.")

    def test_usage(self):
        self.assertEqual(run()[0], 2)
        self.assertEqual(run("no-such-command")[0], 2)
        rc, out, _ = run("--help")
        self.assertEqual(rc, 0)
        self.assertIn("Usage", out)


if __name__ == "__main__":
    qxrun.QX = sys.argv[1]
    group = sys.argv[2]
    suite = unittest.defaultTestLoader.loadTestsFromName(group, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if len(result.skipped) == result.testsRun else 0)
