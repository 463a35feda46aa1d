#!/usr/bin/env bash
# Builds and runs the consumer against an installed tree, twice: with
# find_package and with pkg-config.
# Usage: consume.sh PREFIX WORK_DIR CXX CMAKE
set -euo pipefail
prefix=$1 work=$2 cxx=$3 cmake=$4
here=$(cd "$(dirname "$0")" && pwd)

libdir=$(dirname "$(find "$prefix" -name 'libzezurir.so.1' | head -n 1)")
export LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

"$cmake" -S "$here/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
"$cmake" --build "$work/cmake-build" >/dev/null
"$work/cmake-build/app"

export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion zezurir)" = 1.0.3 ]
# shellcheck disable=SC2046
"$cxx" -std=c++17 "$here/consumer/main.cc" -o "$work/pkg-app" $(pkg-config --cflags --libs zezurir)
"$work/pkg-app"
