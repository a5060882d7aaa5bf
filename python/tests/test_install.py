# SPDX-License-Identifier: MIT
"""The package as a user installs it: the library's version, a platform wheel that carries
libqxtools.so, and an import that needs neither the source tree nor an environment variable.

The checks of the installed package run under `make python`, which sets QXTOOLS_TEST_INSTALLED.
"""
import importlib.metadata
import os
import pathlib
import re
import subprocess
import sys

import pytest

import qxtools
from qxtools import _lib

REPO = pathlib.Path(__file__).resolve().parents[2]

installed = pytest.mark.skipif(os.environ.get("QXTOOLS_TEST_INSTALLED") != "1",
                               reason="checks the installed package (make python)")


def project_version() -> str:
    text = (REPO / "CMakeLists.txt").read_text()
    return re.search(r"project\(qxtools VERSION ([0-9.]+)", text).group(1)


def test_version_is_the_librarys():
    assert qxtools.__version__ == project_version()


@installed
def test_installed_package_loads_its_own_library():
    package = pathlib.Path(qxtools.__file__).resolve().parent
    assert package != REPO / "python" / "qxtools", "imported from the source folder"
    assert pathlib.Path(_lib.path).resolve() == package / "libqxtools.so"


@installed
def test_installed_wheel_is_platform_tagged_and_lists_the_library():
    dist = importlib.metadata.distribution("qxtools")
    assert dist.version == project_version()
    wheel = dist.read_text("WHEEL")
    tags = [line.split(":", 1)[1].strip() for line in wheel.splitlines()
            if line.startswith("Tag:")]
    assert tags and not any(tag.endswith("-any") for tag in tags), tags
    assert "Root-Is-Purelib: false" in wheel
    assert "qxtools/libqxtools.so" in {str(f) for f in dist.files}


@installed
def test_import_from_any_folder_without_environment():
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "QXTOOLS_LIBRARY")}
    # qxtools.dask is there on first use, without its own import.
    code = ("import qxtools, qxtools._lib as l; "
            "print(qxtools.__version__, l.path, round(qxtools.mass('H2O'), 4), "
            "qxtools.dask.integrate.__name__)")
    out = subprocess.run([sys.executable, "-c", code], cwd="/", env=env, check=True,
                         capture_output=True, text=True).stdout.split()
    package = pathlib.Path(qxtools.__file__).resolve().parent
    assert out == [project_version(), str(package / "libqxtools.so"), "18.0106",
                   "integrate"]
