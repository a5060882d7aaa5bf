#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Puts the licence line `SPDX-License-Identifier: MIT` at the top of every source file of ours.

    tools/add_spdx.py            add the line where it is missing (run again: nothing changes)
    tools/add_spdx.py --check    list the files without it and exit 1 if there are any

The files are those git knows or would add (tracked and untracked, not ignored). Generated
tables, fuzz seeds, data and documents are left alone; a generated file gets its line from its
generator.
"""
import os
import subprocess
import sys

TAG = "SPDX-License-Identifier: MIT"

# Comment form per kind of file: (prefix, suffix).
SLASH = ("// ", "")
BLOCK = ("/* ", " */")
HASH = ("# ", "")

SKIP_DIRS = ("fuzz/corpus/", "data/", ".git/")


def style(path):
    name = os.path.basename(path)
    ext = os.path.splitext(name)[1]
    if name in ("CMakeLists.txt", "Makefile") or ext in (".py", ".cmake", ".sh", ".toml"):
        return HASH
    if name.endswith(".pc.in"):
        return HASH
    # C sources, the public C headers and the linker script keep C comments.
    if ext in (".c", ".map") or name.endswith(".h.in") or path.startswith("include/"):
        return BLOCK
    if ext in (".cpp", ".h", ".hpp", ".cc"):
        return SLASH
    return None


def candidates(root):
    out = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                         cwd=root, check=True, capture_output=True, text=True).stdout
    for path in sorted(set(out.split("\n"))):
        if not path or path.startswith(SKIP_DIRS) or not os.path.isfile(os.path.join(root, path)):
            continue
        form = style(path)
        if form:
            yield path, form


def has_tag(lines):
    return any(TAG in line for line in lines[:3])


def insert(lines, form):
    line = form[0] + TAG + form[1] + "\n"
    at = 0
    # A shebang and a Python encoding line must stay first.
    if lines and lines[0].startswith("#!"):
        at = 1
    if len(lines) > at and lines[at].startswith("#") and "coding" in lines[at]:
        at += 1
    return lines[:at] + [line] + lines[at:]


def main(argv):
    check = "--check" in argv[1:]
    root = subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True,
                          capture_output=True, text=True).stdout.strip()
    missing = []
    for path, form in candidates(root):
        full = os.path.join(root, path)
        with open(full, encoding="utf-8", newline="") as f:
            lines = f.readlines()
        if has_tag(lines):
            continue
        missing.append(path)
        if not check:
            with open(full, "w", encoding="utf-8", newline="") as f:
                f.writelines(insert(lines, form))
    if check:
        for path in missing:
            print(f"{path}: no '{TAG}' line at the top")
        print(f"licence line: {len(missing)} file(s) without it")
        return 1 if missing else 0
    print(f"licence line added to {len(missing)} file(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
