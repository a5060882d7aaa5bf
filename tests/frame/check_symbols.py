#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The dynamic symbols the shared library defines must be exactly the header's declarations
plus the curve-fit front ends."""
import re
import subprocess
import sys

lib, header = sys.argv[1], sys.argv[2]
out = subprocess.run(["nm", "-D", "--defined-only", lib], check=True, capture_output=True,
                     text=True).stdout
exported = {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}

text = open(header, encoding="utf-8").read()
text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
text = re.sub(r"//[^\n]*", "", text)
text = "\n".join(l for l in text.splitlines() if not l.lstrip().startswith("#"))
declared = set(re.findall(r"\b(Qx\w+)\s*[(\[]", text))
if "QxImageValue2PaletteOffsetNoCheck" in declared:
    declared.remove("QxImageValue2PaletteOffsetNoCheck")
    declared.add("_Z33QxImageValue2PaletteOffsetNoCheckffff")
declared |= {"lmcurve_fit", "lmcurve_evaluate", "lmcurve_fit_custom", "lmcurve_custom_evaluate",
             "lmcurve_fit_weighted", "lmcurve_weighted_evaluate"}

extra, missing = sorted(exported - declared), sorted(declared - exported)
if extra or missing:
    print("exported but not declared:", extra)
    print("declared but not exported:", missing)
    sys.exit(1)
print(f"{len(exported)} exported symbols match the header")
