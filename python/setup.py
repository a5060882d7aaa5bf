# SPDX-License-Identifier: MIT
"""Build of the qxtools package: compiles libqxtools.so with CMake and ships it inside the package.

The package itself is pure Python over ctypes, but the library it loads is machine code, so the
wheel is tagged for the platform (py3-none-<platform>) rather than py3-none-any. The version is
the one of project() in the repository's CMakeLists.txt, so library and package never disagree.

Environment: QXTOOLS_SOURCE_DIR overrides where the repository is (default: the folder above
this one); CMAKE (the cmake program), CMAKE_BUILD_PARALLEL_LEVEL and QXTOOLS_CMAKE_ARGS (extra
configure arguments, split on blanks) tune the library build; QXTOOLS_CMAKE_TREE names a configured
release tree of the same sources whose library is brought up to date and taken instead.
"""
from __future__ import annotations

import os
import pathlib
import re
import shlex
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

try:  # setuptools 70.1 and later carry bdist_wheel themselves
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:
    try:  # before, the wheel package, which setuptools asks for when building a wheel
        from wheel.bdist_wheel import bdist_wheel
    except ImportError:  # building a source archive, say
        bdist_wheel = None

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = pathlib.Path(os.environ.get("QXTOOLS_SOURCE_DIR", HERE.parent)).resolve()
LIBNAME = "libqxtools.so"


def _source_file(name: str) -> pathlib.Path:
    path = SOURCE / name
    if not path.is_file():
        raise SystemExit(
            f"qxtools: {path} not found. The package builds libqxtools from the repository's "
            "sources: build it from the python/ folder of a checkout (pip install ./python) or "
            "set QXTOOLS_SOURCE_DIR to the repository.")
    return path


def project_version() -> str:
    """The VERSION of project(qxtools ...) in CMakeLists.txt."""
    text = _source_file("CMakeLists.txt").read_text()
    found = re.search(r"project\s*\(\s*qxtools\b[^)]*?\bVERSION\s+([0-9]+(?:\.[0-9]+)*)", text)
    if not found:
        raise SystemExit("qxtools: no project(qxtools VERSION x.y.z) in "
                         f"{SOURCE / 'CMakeLists.txt'}")
    return found.group(1)


class BuildWithLibrary(build_py):
    """Copies the Python sources, then builds libqxtools.so (release, the library only) and puts
    it and the version next to them."""

    def run(self) -> None:
        # A module removed from the sources must not live on in an earlier build's copy.
        shutil.rmtree(pathlib.Path(self.build_lib) / "qxtools", ignore_errors=True)
        super().run()
        if getattr(self, "editable_mode", False):  # an editable install loads the library of the source tree
            return
        package = pathlib.Path(self.build_lib) / "qxtools"
        package.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(self._build_library(), package / LIBNAME)
        (package / "_version.py").write_text(
            f'"""Written by the package build."""\nversion = "{project_version()}"\n')

    def _build_library(self) -> pathlib.Path:
        cmake = os.environ.get("CMAKE") or shutil.which("cmake")
        if not cmake:
            raise SystemExit("qxtools: cmake not found; the package compiles libqxtools with "
                             "CMake and a C++17 compiler (Debian: cmake g++ pkg-config "
                             "libcminpack-dev libkissfft-dev)")
        _source_file("include/qxtools.h")
        # A configured release tree of the same sources (QXTOOLS_CMAKE_TREE) is brought up to
        # date instead of compiling the library a second time.
        given = os.environ.get("QXTOOLS_CMAKE_TREE")
        if given:
            tree = pathlib.Path(given).resolve()
            if not (tree / "CMakeCache.txt").is_file():
                raise SystemExit(f"qxtools: QXTOOLS_CMAKE_TREE={given} is not a configured CMake tree")
            configure = None
        else:
            tree = pathlib.Path(self.get_finalized_command("build").build_temp).resolve() / "cmake"
            configure = [cmake, "-S", str(SOURCE), "-B", str(tree), "-DCMAKE_BUILD_TYPE=Release",
                         "-DQX_LIBRARY_ONLY=ON"]
            configure += shlex.split(os.environ.get("QXTOOLS_CMAKE_ARGS", ""))
        build = [cmake, "--build", str(tree), "--target", "qxtools"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["-j", str(os.cpu_count() or 1)]
        for command in filter(None, (configure, build)):
            self.announce(" ".join(command), level=2)
            subprocess.run(command, check=True)
        # The versioned file itself, not the symbolic links to it.
        library = (tree / LIBNAME).resolve()
        if not library.is_file():
            raise SystemExit(f"qxtools: the CMake build left no {tree / LIBNAME}")
        return library


COMMANDS = {"build_py": BuildWithLibrary}
if bdist_wheel is not None:
    class PlatformWheel(bdist_wheel):
        """Tags the wheel for the platform of the library it carries; any Python 3 loads it."""

        def finalize_options(self) -> None:
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self) -> tuple[str, str, str]:
            _, _, platform = super().get_tag()
            return "py3", "none", platform

    COMMANDS["bdist_wheel"] = PlatformWheel


class WithLibrary(Distribution):
    """Installs into the platform's library folder, as a package with machine code does."""

    def has_ext_modules(self) -> bool:
        return True


setup(version=project_version(), distclass=WithLibrary, cmdclass=COMMANDS)
