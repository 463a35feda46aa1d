#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An application that builds zezurir inside itself (add_subdirectory) and
# installs itself: its install holds the application alone, none of
# zezurir's headers, CMake package, pkg-config file or library, and the
# installed application runs from its prefix with nothing on the loader's
# path. Then the same with ZEZURIR_INSTALL=ON, which installs zezurir beside
# it.
# Usage: embed.sh SOURCE_DIR WORK_DIR CXX CMAKE
set -euo pipefail
source=$1 work=$2 cxx=$3 cmake=$4
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
"$cmake" -S "$here/consumer" -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DZEZURIR_CONSUME=subdirectory -DZEZURIR_SOURCE_DIR="$source" >/dev/null
"$cmake" --build "$work/build" -j 4 >/dev/null
"$cmake" --install "$work/build" --prefix "$work/prefix" >/dev/null

installed=$(cd "$work/prefix" && find . -type f -o -type l | sort)
if [ "$installed" != "./bin/app" ]; then
  echo "the application's install holds more than the application:"
  echo "$installed"
  exit 1
fi
# The build tree is gone, so nothing can be found through it.
rm -rf "$work/build"
env -u LD_LIBRARY_PATH "$work/prefix/bin/app"

# Asked for, zezurir installs its development files with the application.
"$cmake" -S "$here/consumer" -B "$work/build-install" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DZEZURIR_CONSUME=subdirectory -DZEZURIR_SOURCE_DIR="$source" -DZEZURIR_INSTALL=ON >/dev/null
"$cmake" --build "$work/build-install" -j 4 >/dev/null
"$cmake" --install "$work/build-install" --prefix "$work/prefix-install" >/dev/null
for file in bin/app include/zezurir/signal.h include/zezurir/connect.h include/zezurir/disconnect.h \
    include/zezurir/prepared.h include/zezurir/config/config.h; do
  [ -f "$work/prefix-install/$file" ] || { echo "ZEZURIR_INSTALL=ON did not install $file"; exit 1; }
done
[ -n "$(find "$work/prefix-install" -name zezurir-config.cmake)" ] ||
  { echo "ZEZURIR_INSTALL=ON did not install the CMake package"; exit 1; }
[ -n "$(find "$work/prefix-install" -name libzezurir.a)" ] ||
  { echo "ZEZURIR_INSTALL=ON did not install the static library"; exit 1; }
env -u LD_LIBRARY_PATH "$work/prefix-install/bin/app"
echo "embedded and installed ok"
