# SPDX-License-Identifier: MIT
"""What the qx test scripts share: running the program, and a test case with a scratch folder."""
import json
import os
import subprocess
import tempfile
import unittest

QX = None  # the program under test; each script sets it from its arguments


def run(*args, stdin=None):
    p = subprocess.run([QX, *map(str, args)], input=stdin, capture_output=True, text=True,
                       timeout=600)
    return p.returncode, p.stdout, p.stderr


def run_json(*args, stdin=None):
    rc, out, err = run(*args, "--json", stdin=stdin)
    if rc != 0:
        raise AssertionError(f"qx {' '.join(map(str, args))} failed ({rc}): {err}")
    return json.loads(out)


class ScratchCase(unittest.TestCase):
    """A test case with its own temporary folder; path(name, text) writes text there."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name, text=None):
        p = os.path.join(self.dir.name, name)
        if text is not None:
            with open(p, "w") as f:
                f.write(text)
        return p
