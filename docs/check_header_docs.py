#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every exported declaration of the header reaches the reference with a text of its own: run
through the documentation filter, each QX_API line must follow a documentation block (or share
the one of the declaration right above it). Needs no Doxygen, so `make test` can run it.

usage: check_header_docs.py HEADER
"""
import os
import re
import subprocess
import sys

header = sys.argv[1]
filt = os.path.join(os.path.dirname(os.path.abspath(__file__)), "header_filter.py")
lines = subprocess.run([sys.executable, filt, header], check=True, capture_output=True,
                       text=True).stdout.split("\n")

undocumented = []
for i, line in enumerate(lines):
    if not line.startswith("QX_API"):
        continue
    name = re.search(r"\b(Qx\w+)\s*[(\[]", line)
    j = i - 1
    while j >= 0 and not lines[j].strip():
        j -= 1
    documented = False
    if j >= 0 and lines[j].rstrip().endswith("*/"):
        k = j
        while k >= 0 and not lines[k].lstrip().startswith("/*"):
            k -= 1
        opening = lines[k].lstrip() if k >= 0 else ""
        documented = opening.startswith("/**") and not opening.startswith("/**<") and \
            "@defgroup" not in opening and "@}" not in opening and "@addtogroup" not in opening
    if not documented:
        undocumented.append(name.group(1) if name else line.strip())

if undocumented:
    print("declared without a comment of its own directly above:", ", ".join(undocumented))
    sys.exit(1)
print(f"{sum(l.startswith('QX_API') for l in lines)} declarations documented")
