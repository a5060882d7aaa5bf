#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every place that states the version must state the one of CMakeLists.txt's project():
the generated header's macros, the exported calls of the built library, its SONAME and file
name, the pkg-config file, the CMake package version file and `qx --version`.

usage: check_version.py SOURCE_DIR BINARY_DIR LIBRARY [QX]
"""
import ctypes
import os
import re
import subprocess
import sys


source, binary, library = sys.argv[1:4]
qx = sys.argv[4] if len(sys.argv) > 4 else None
failures = []


def same(what, found, expected):
    if found != expected:
        failures.append(f"{what}: {found!r}, expected {expected!r}")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


m = re.search(r"project\(\s*qxtools\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", read(f"{source}/CMakeLists.txt"))
if not m:
    sys.exit("CMakeLists.txt: no project(qxtools VERSION x.y.z)")
numbers = tuple(int(g) for g in m.groups())
version = "%d.%d.%d" % numbers

header = read(f"{binary}/include/qxtools_version.h")
macros = {k: v for k, v in re.findall(r"#define (QX_VERSION_\w+) (\S+)", header)}
same("QX_VERSION_MAJOR/MINOR/PATCH",
     tuple(int(macros.get(k, -1)) for k in ("QX_VERSION_MAJOR", "QX_VERSION_MINOR", "QX_VERSION_PATCH")),
     numbers)
same("QX_VERSION_STRING", macros.get("QX_VERSION_STRING"), f'"{version}"')

lib = ctypes.CDLL(library)
major, minor, patch = ctypes.c_int(-1), ctypes.c_int(-1), ctypes.c_int(-1)
same("QxGetVersion return", lib.QxGetVersion(ctypes.byref(major), ctypes.byref(minor),
                                              ctypes.byref(patch)), 4)
same("QxGetVersion", (major.value, minor.value, patch.value), numbers)
buffer, length = ctypes.create_string_buffer(32), ctypes.c_int(32)
same("QxGetVersionString return", lib.QxGetVersionString(buffer, ctypes.byref(length)), 4)
same("QxGetVersionString", buffer.value.decode(), version)

dynamic = subprocess.run(["readelf", "-d", library], check=True, capture_output=True, text=True).stdout
soname = re.search(r"\(SONAME\)\s+Library soname: \[(.*)\]", dynamic)
same("SONAME", soname.group(1) if soname else None, f"libqxtools.so.{numbers[0]}")
same("library file", os.path.basename(os.path.realpath(library)), f"libqxtools.so.{version}")

pc = re.search(r"^Version:\s*(\S+)", read(f"{binary}/qxtools.pc"), re.M)
same("qxtools.pc Version", pc.group(1) if pc else None, version)
cv = re.search(r'set\(PACKAGE_VERSION "([^"]*)"\)', read(f"{binary}/qxtoolsConfigVersion.cmake"))
same("qxtoolsConfigVersion.cmake", cv.group(1) if cv else None, version)

if qx:
    run = subprocess.run([qx, "--version"], capture_output=True, text=True)
    same("qx --version exit status", run.returncode, 0)
    same("qx --version", run.stdout.strip(), f"qx {version} (qxtools library {version})")

# The Python package takes its version from the project's too.
env = dict(os.environ, QXTOOLS_LIBRARY=library, PYTHONPATH=f"{source}/python",
           PYTHONDONTWRITEBYTECODE="1")
code = "import qxtools; print(getattr(qxtools, '__version__', ''))"
run = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True, env=env)
same("qxtools.__version__", run.stdout.strip(), version)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"version {version} agrees everywhere")
