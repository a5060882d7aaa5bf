#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the API reference into OUT: the C interface (Doxygen over the header's comments) in
# OUT/c, the Python package's docstrings (pydoc) in OUT/python, and OUT/index.html over both.
# Usage: docs/build.sh BUILD_DIR OUT
set -eu
build=$1; out=$2
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
case $out in /*) ;; *) out="$root/$out" ;; esac
version=$(sed -n 's/^#define QX_VERSION_STRING "\(.*\)"/\1/p' "$build/include/qxtools_version.h")
rm -rf "$out"; mkdir -p "$out/python"

QX_DOCS_OUT="$out" QX_DOCS_VERSION="$version" doxygen docs/Doxyfile
if [ -s "$out/doxygen-warnings.txt" ]; then
  cat "$out/doxygen-warnings.txt"
  echo "docs: Doxygen warnings (above): a header comment is missing or malformed" >&2
  exit 1
fi

# pydoc imports each module, so the package must find the library just built.
lib=$(ls "$build"/libqxtools.so* 2>/dev/null | head -n1)
modules=$(cd python && find qxtools -name '*.py' | sort | sed -e 's/\.py$//' -e 's,/,.,g' -e 's/\.__init__$//')
(cd "$out/python" && QXTOOLS_LIBRARY="$root/$lib" PYTHONPATH="$root/python" PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m pydoc -w $modules >/dev/null)
for m in $modules; do
  [ -s "$out/python/$m.html" ] || { echo "docs: pydoc wrote no page for $m" >&2; exit 1; }
done

{
  echo "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>qxtools $version reference</title></head><body>"
  echo "<h1>qxtools $version</h1>"
  echo "<p>Numerical and chemical routines for time-of-flight mass spectrometry.</p>"
  echo "<ul><li><a href=\"c/index.html\">C interface</a> (qxtools.h): one page per family under <a href=\"c/modules.html\">Modules</a></li>"
  echo "<li><a href=\"python/qxtools.html\">Python package</a> qxtools:<ul>"
  for m in $modules; do
    case $m in *._*) ;; *) echo "<li><a href=\"python/$m.html\">$m</a></li>" ;; esac
  done
  echo "</ul></li></ul></body></html>"
} > "$out/index.html"
