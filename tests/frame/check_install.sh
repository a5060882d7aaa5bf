#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the built tree into a scratch prefix and builds a C program against it twice:
# through pkg-config and through find_package(qxtools).
set -eu
build=$1; client=$2; work=$3
rm -rf "$work"; mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(ls -d "$work"/prefix/lib*/pkgconfig | head -n1 | xargs dirname)

export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -std=c99 -Wall -Werror "$client/main.c" $(pkg-config --cflags --libs qxtools) -o "$work/client-pc"
LD_LIBRARY_PATH="$libdir" "$work/client-pc"

cmake -S "$client" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake-build/client"
# The README's first C example must compile and run as written.
readme=$(dirname "$0")/../../README.md
awk '/^```c$/{on=1; next} /^```$/{if(on) exit} on' "$readme" > "$work/readme.c"
cc -std=c99 -Wall -Werror "$work/readme.c" $(pkg-config --cflags --libs qxtools) -o "$work/readme"
LD_LIBRARY_PATH="$libdir" "$work/readme"

echo "install tree usable from pkg-config and CMake"
