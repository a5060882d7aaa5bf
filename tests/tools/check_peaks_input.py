#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""qx peaks and qx timeseries on files written here: synthetic spectra of known ions under a
known law, in tables, raw binary and HDF5 (written through h5py, chunked and contiguous)."""
import json
import os
import subprocess
import sys
import tempfile

import h5py
import numpy as np

QX = sys.argv[1]
ME = 5.48579909065e-4
P1, P2 = 2800.0, -150.0
FAILURES = []


def qx(*args):
    r = subprocess.run([QX, *map(str, args)], capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


def neutral_mass(formula):
    rc, out, err = qx("mass", formula, "--json")
    assert rc == 0, err
    return json.loads(out)[0]["mass"]


# Ions whose composition is unambiguous within 5 ppm over C, H, N, O, and some that are not.
IONS = ["CH3", "H3O", "C2H3", "C3H5", "C2H5O", "C5H5", "C6H7", "C7H9", "C4H9O", "C3H7O", "C8H9"]


WEAK = ["C4H7", "C5H9O"]


def synthetic(n=40000, seed=1, sigma=2.0):
    rng = np.random.default_rng(seed)
    i = np.arange(n)
    y = rng.normal(100, sigma, n)
    truth = []
    for f in IONS:
        mz = neutral_mass(f) - ME
        pos = P1 * np.sqrt(mz) + P2
        w = pos / 3000.0  # resolving power 1500 in time, 3000 in mass
        h = rng.uniform(150, 400) * sigma
        y += h * np.exp(-4 * np.log(2) * (i - pos) ** 2 / w ** 2)
        truth.append((f, mz, pos, h))
    # Weak ions at 8.5 sigma: found, though their m/z is only as good as their noise allows.
    for f in WEAK:
        mz = neutral_mass(f) - ME
        pos = P1 * np.sqrt(mz) + P2
        y += 8.5 * sigma * np.exp(-4 * np.log(2) * (i - pos) ** 2 / (pos / 3000.0) ** 2)
    return y, truth


def peaks_json(*args):
    rc, out, err = qx("peaks", *args, "--json")
    check(rc == 0, f"qx peaks {args}: exit {rc}: {err}")
    return json.loads(out) if rc == 0 else None


def nearest(doc, mz):
    return min(doc["peaks"], key=lambda p: abs(p["mz"] - mz))


def table_checks(tmp):
    y, truth = synthetic()
    path = os.path.join(tmp, "spectrum.csv")
    np.savetxt(path, y, fmt="%.4f")
    cal = ",".join(f + "+" for f in IONS[:6])
    runs = {"given law": ["--calibration", f"0:{P1},{P2}"],
            "autocal refined": ["--autocal", "--wide", "--calibrants", cal]}
    for name, extra in runs.items():
        doc = peaks_json(path, *extra, "--elements", "C,H,N,O", "--ppm", 5)
        if doc is None:
            continue
        check(len(doc["peaks"]) == len(IONS) + len(WEAK),
              f"{name}: {len(doc['peaks'])} peaks, {len(IONS) + len(WEAK)} true")
        for f in WEAK:
            mz = neutral_mass(f) - ME
            check(abs(nearest(doc, mz)["mz"] - mz) / mz < 30e-6, f"{name}: weak {f}+ missed")
        for f, mz, pos, h in truth:
            p = nearest(doc, mz)
            err = (p["mz"] - mz) / mz * 1e6
            check(abs(err) < 2, f"{name}: {f}+ at {p['mz']:.5f}, {err:.2f} ppm off")
            check(p.get("formula") == f + "+", f"{name}: {f}+ assigned {p.get('formula')}")
            # The error is reported against the ion's m/z (electron mass taken off exactly).
            check(abs(p.get("error_ppm", 1e9) - err) < 0.01, f"{name}: {f}+ error_ppm")
            check(abs(p["sample"] - pos) < 0.05 * pos / 3000 + 0.05, f"{name}: {f} sample position")
        if name == "given law":
            # The plot labels every assigned peak with its ion.
            svg = os.path.join(tmp, "peaks.svg")
            rc, out, err = qx("peaks", path, *extra, "--elements", "C,H,N,O", "--ppm", 5,
                              "--plot", svg)
            text = open(svg, encoding="utf-8").read() if rc == 0 else ""
            check(all(f">{f}+<" in text for f, *_ in truth), f"plot labels: {rc} {err}")
        if name == "autocal refined":
            check(doc["calibration"]["rms_ppm"] < 2, f"autocal rms {doc['calibration']['rms_ppm']}")
            check(all(c["found"] for c in doc["calibration"]["calibrants"]), "calibrants matched")
    # An abscissa in m/z: peaks found and reported on it with no calibration step.
    mzpath = os.path.join(tmp, "mz.csv")
    mzaxis = ((np.arange(y.size) - P2) / P1) ** 2
    with open(mzpath, "w") as fh:
        fh.write("time,m/z,counts,flag\n")
        for k in range(y.size):
            fh.write(f"{k * 0.5},{mzaxis[k]:.8f},{y[k]:.4f},0\n")
    doc = peaks_json(mzpath, "--y-column", "counts")
    if doc:
        for f, mz, pos, h in truth:
            check(abs(nearest(doc, mz)["mz"] - mz) / mz < 5e-6, f"m/z axis: {f}")
    rc, out, err = qx("peaks", mzpath)
    check(rc == 2 and "--y-column" in err, f"four columns without --y-column: {rc} {err}")
    rc, out, err = qx("peaks", mzpath, "--y-column", "intensity")
    check(rc == 2 and "'intensity' names no column" in err, f"unknown column: {err}")
    return y


def hdf5_checks(tmp, y):
    ref = peaks_json(os.path.join(tmp, "spectrum.csv"))
    ref_samples = [p["sample"] for p in ref["peaks"]] if ref else []
    path = os.path.join(tmp, "data.h5")
    stack = np.stack([y * 0.5, y, y * 1.5])  # 3 x n
    with h5py.File(path, "w") as h5:
        h5["one/f64"] = y
        h5.create_dataset("one/f32_chunked", data=y.astype(np.float32), chunks=(4096,))
        h5["one/i16"] = np.round(y * 10).astype(np.int16)
        h5.create_dataset("stack/u16", data=np.round(stack * 10).astype(np.uint16), chunks=(1, 8192))
        h5["stack/cube"] = np.round(np.stack([stack, stack]) * 10).astype(np.int16)  # 2 x 3 x n
        h5["bad/text"] = np.array([b"abc", b"def"])
        h5.create_dataset("bad/empty", shape=(0,), dtype=np.float64)
    # (dataset, selection, scale of the spectrum read relative to y)
    cases = [("one/f64", [], 1), ("one/f32_chunked", [], 1), ("one/i16", [], 10),
             ("stack/u16", ["--index", "2"], 15), ("stack/u16", ["--sum"], 30),
             ("stack/u16", ["--mean"], 10), ("stack/cube", ["--index", "1,0"], 5),
             ("stack/cube", ["--index", "0,2"], 15), ("stack/cube", ["--index", "0", "--sum"], 30),
             ("stack/cube", ["--sum"], 60)]
    for ds, extra, scale in cases:
        doc = peaks_json(f"{path}:/{ds}", *extra)
        if doc and ref:
            got = [p["sample"] for p in doc["peaks"]]
            check(len(got) == len(ref_samples) and np.allclose(got, ref_samples, atol=0.02),
                  f"HDF5 {ds} {extra}: peak positions differ")
            if len(got) == len(ref_samples):
                ratio = np.median([a["height"] / b["height"] for a, b in zip(doc["peaks"], ref["peaks"])])
                check(abs(ratio - scale) < 0.01 * scale, f"HDF5 {ds} {extra}: scale {ratio}, not {scale}")
    errors = [(f"{path}:/nothing/here", [], "no such dataset"),
              (f"{path}:/stack/cube", [], "3-D dataset of int16 needs --index or --sum"),
              (f"{path}:/bad/text", [], "not numeric"),
              (f"{path}:/bad/empty", [], "empty dataset"),
              (f"{path}:/stack/cube", ["--index", "5"], "outside 0..1")]
    for target, extra, text in errors:
        rc, out, err = qx("peaks", target, *extra)
        check(rc == 2 and text in err and path in err, f"{target} {extra}: {rc} {err!r}")
    # Several inputs and a glob: one result block per input.
    rc, out, err = qx("peaks", f"{path}:/one/f64", os.path.join(tmp, "spectr*.csv"), "--json")
    check(rc == 0 and isinstance(json.loads(out), list) and len(json.loads(out)) == 2,
          f"two inputs: {rc} {err}")


def raw_checks(tmp, y):
    ref = peaks_json(os.path.join(tmp, "spectrum.csv"))
    scaled = {"uint8": y - 60, "int8": y - 160, "int16": y * 10, "uint16": y * 10,
              "int32": y * 100, "float32": y, "float64": y}
    for dtype, values in scaled.items():
        path = os.path.join(tmp, f"raw.{dtype}")
        data = np.clip(np.round(values) if "int" in dtype else values,
                       *(np.iinfo(dtype).min, np.iinfo(dtype).max) if "int" in dtype else (-1e30, 1e30))
        with open(path, "wb") as fh:
            fh.write(b"HEAD")  # skipped with --offset
            fh.write(np.asarray(data, dtype="<" + np.dtype(dtype).str[1:]).tobytes())
        doc = peaks_json(path, "--dtype", dtype, "--offset", 4)
        if doc and ref and dtype not in ("uint8", "int8"):
            got = [p["sample"] for p in doc["peaks"]]
            check(np.allclose(got, [p["sample"] for p in ref["peaks"]], atol=0.05), f"raw {dtype}")
        elif doc:
            check(len(doc["peaks"]) >= len(IONS) - 2, f"raw {dtype}: {len(doc['peaks'])} peaks")
    path = os.path.join(tmp, "short.bin")
    with open(path, "wb") as fh:
        fh.write(b"\0" * 1000)
    rc, out, err = qx("peaks", path, "--dtype", "float32", "--samples", 26000)
    check(rc == 2 and f"{path}: 1,000 bytes is not a whole number of 26,000-sample float32 records"
          in err, f"raw size message: {err!r}")


def bad_spectra(tmp):
    cases = {"empty": "", "all-NaN": "nan\n" * 100, "constant": "5\n" * 100,
             "one NaN": "1\n" * 50 + "nan\n" + "1\n" * 50}
    expect = {"empty": "holds no samples", "all-NaN": "no sample is a finite number",
              "constant": "constant", "one NaN": "not finite"}
    for name, text in cases.items():
        path = os.path.join(tmp, name.replace(" ", "_") + ".csv")
        with open(path, "w") as fh:
            fh.write(text)
        rc, out, err = qx("peaks", path)
        check(rc == 2 and expect[name] in err and "Traceback" not in err,
              f"{name}: exit {rc}, {err!r}")


def timeseries_checks(tmp):
    rng = np.random.default_rng(5)
    n, spectra = 6000, 250
    stack = rng.poisson(3.0, size=(5, 50, n)).astype(np.float32)
    path = os.path.join(tmp, "stack.h5")
    with h5py.File(path, "w") as h5:
        h5.create_dataset("tof", data=stack, chunks=(1, 10, n))
    windows = [(18.5, 19.5), (27.9, 28.1), (31.7, 32.3)]
    out = os.path.join(tmp, "series.csv")
    args = ["timeseries", f"{path}:/tof", "--calibration", f"0:{P1 / 4},{P2 / 10}"]
    for lo, hi in windows:
        args += ["--window", f"{lo}:{hi}"]
    rc, _, err = qx(*args, "--out", out)
    check(rc == 0, f"timeseries: {rc} {err}")
    if rc != 0:
        return
    got = np.loadtxt(out, delimiter=",", skiprows=1)
    check(got.shape == (spectra, 4), f"timeseries shape {got.shape}")
    flat = stack.reshape(spectra, n).astype(np.float64)
    for k, (lo, hi) in enumerate(windows):
        a = P1 / 4 * np.sqrt(np.float32(lo)) + P2 / 10
        b = P1 / 4 * np.sqrt(np.float32(hi)) + P2 / 10
        fa, fb = int(np.floor(a)), int(np.floor(b))
        want = (flat[:, fa:fb + 1].sum(axis=1) - (a - fa) * flat[:, fa] + (b - fb) * flat[:, fb + 1])
        check(np.allclose(got[:, k + 1], want, rtol=1e-4, atol=1e-3), f"window {lo}:{hi} sums")
    h5out = os.path.join(tmp, "series.h5")
    rc, _, err = qx(*args, "--out", h5out)
    check(rc == 0, f"timeseries to HDF5: {err}")
    if rc == 0:
        with h5py.File(h5out) as h5:
            check(np.allclose(h5["timeseries"][:], got[:, 1:], rtol=1e-6), "HDF5 output equals CSV")
    rc, _, err = qx("timeseries", f"{path}:/tof", "--calibration", "0:700,-15")
    check(rc == 2 and "--window" in err, f"no windows: {err}")


def heavy_ions_checks(tmp):
    """Organic ions up to 450 u, the strongest heaviest: their mass defects (to 0.4 u) mislead
    the search for whole masses, so the law comes from where the calibrants sit among the
    peaks, with or without the wide search."""
    rng = np.random.default_rng(5)
    n = 62000
    i = np.arange(n)
    y = rng.normal(50, 1.0, n)
    ions = [f"C{c}H{2 * c - 1}O2" for c in range(6, 28)]  # 14 u apart, defects 0.04 to 0.4
    truth = []
    for k, f in enumerate(ions):
        mz = neutral_mass(f) - ME
        pos = P1 * np.sqrt(mz) + P2
        w = max(3.0, pos / 6000)
        y += (300 + 30 * k) * np.exp(-4 * np.log(2) * (i - pos) ** 2 / w ** 2)
        truth.append((f, mz))
    path = os.path.join(tmp, "heavy.csv")
    np.savetxt(path, y, fmt="%.4f")
    cal = ",".join(f + "+" for f in ions[::4])
    for extra in ([], ["--wide"]):
        doc = peaks_json(path, "--autocal", *extra, "--calibrants", cal)
        if doc is None:
            continue
        check(len(doc["peaks"]) == len(ions), f"heavy ions {extra}: {len(doc['peaks'])} peaks")
        check(all(c["found"] for c in doc["calibration"]["calibrants"]),
              f"heavy ions {extra}: calibrants not all matched")
        worst = max(abs(nearest(doc, mz)["mz"] - mz) / mz * 1e6 for f, mz in truth)
        check(worst < 2, f"heavy ions {extra}: worst m/z {worst:.2f} ppm off")


def ion_type_checks(tmp):
    """Protonated molecules: with --ion [M+H]+ the molecule is decomposed, checked against the
    plausibility rules and printed as the ion. One peak sits where the closest candidate
    (C6H8N3O, odd nitrogen at even mass) breaks the nitrogen rule; a plausible one lies 10 ppm
    off."""
    rng = np.random.default_rng(9)
    n = 40000
    i = np.arange(n)
    y = rng.normal(100, 1.0, n)
    proton = neutral_mass("H") - ME
    molecules = {"C7H8": "C7H9+", "C8H8O": "C8H9O+", "C6H12O6": "C6H13O6+", "C6H8N3O": None}
    for k, f in enumerate(molecules):
        pos = P1 * np.sqrt(neutral_mass(f) + proton) + P2
        y += (800 + 100 * k) * np.exp(-4 * np.log(2) * (i - pos) ** 2 / (pos / 3000.0) ** 2)
    path = os.path.join(tmp, "protonated.csv")
    np.savetxt(path, y, fmt="%.4f")
    law = ["--calibration", f"0:{P1},{P2}", "--elements", "C,H,N,O", "--ppm", 15]
    for rules in ([], ["--no-rules"]):
        doc = peaks_json(path, *law, "--ion", "[M+H]+", *rules)
        if doc is None:
            continue
        for f, label in molecules.items():
            if rules and label:
                continue  # without the rules other molecules come closer at 15 ppm
            p = nearest(doc, neutral_mass(f) + proton)
            expected = label or ("C6H9N3O+" if rules else "C8H11O2+")
            check(p.get("formula") == expected, f"[M+H]+ {rules}: {f} assigned {p.get('formula')}")
            if label:
                check(abs(p["error_ppm"]) < 2, f"[M+H]+: {f} error {p['error_ppm']:.2f} ppm")
    rc, _, err = qx("peaks", path, *law, "--ion", "[M+H]")
    check(rc == 2 and "the charge is missing" in err, f"refused ion: {rc} {err}")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        y = table_checks(tmp)
        hdf5_checks(tmp, y)
        raw_checks(tmp, y)
        bad_spectra(tmp)
        timeseries_checks(tmp)
        heavy_ions_checks(tmp)
        ion_type_checks(tmp)
    if FAILURES:
        print(f"{len(FAILURES)} failures")
        sys.exit(1)
    print("peaks and timeseries: all checks passed")


if __name__ == "__main__":
    main()
