#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the consumer against an installed tree, twice: with
# find_package and with pkg-config. The tree holds the shared library or the
# static one; both ways must give a program that uses the one installed (a
# static install: a program that needs no libzezurir at run time).
# Usage: consume.sh PREFIX WORK_DIR CXX CMAKE
set -euo pipefail
prefix=$1 work=$2 cxx=$3 cmake=$4
here=$(cd "$(dirname "$0")" && pwd)

shared=$(find "$prefix" -name 'libzezurir.so.1' | head -n 1)
static=$(find "$prefix" -name 'libzezurir.a' | head -n 1)
if [ -n "$shared" ] && [ -z "$static" ]; then
  kind=shared libdir=$(dirname "$shared")
  export LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
elif [ -n "$static" ] && [ -z "$shared" ]; then
  kind=static libdir=$(dirname "$static")
else
  echo "consume: $prefix holds no libzezurir, or both kinds"
  exit 1
fi

# What a program needs at run time: libzezurir.so.1 when the shared library
# is installed, no libzezurir at all when the static one is.
check_links() {
  needed=$(readelf -d "$1" | grep NEEDED || true)
  if [ "$kind" = shared ] && ! grep -q 'libzezurir\.so\.1' <<<"$needed"; then
    echo "consume: $1 does not use the installed shared library"
    exit 1
  fi
  if [ "$kind" = static ] && grep -q 'libzezurir' <<<"$needed"; then
    echo "consume: $1 needs a shared libzezurir, where the static one is installed"
    exit 1
  fi
}

"$cmake" -S "$here/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
"$cmake" --build "$work/cmake-build" >/dev/null
"$work/cmake-build/app"
check_links "$work/cmake-build/app"

export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion zezurir)" = 1.0.3 ]
# shellcheck disable=SC2046
"$cxx" -std=c++17 "$here/consumer/main.cc" -o "$work/pkg-app" $(pkg-config --cflags --libs zezurir)
"$work/pkg-app"
check_links "$work/pkg-app"
echo "consume: the $kind library ok"
