#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows consumer: installs the MinGW cross build into a fresh prefix,
# builds the consumer against it with find_package (linking the import
# library libzezurir.dll.a) and runs it under Wine beside zezurir.dll.
# Usage: windows.sh BUILD_DIR WORK_DIR CMAKE
set -euo pipefail
build=$1 work=$2 cmake=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
[ -f "$work/prefix/bin/zezurir.dll" ] || { echo "windows: no bin/zezurir.dll installed"; exit 1; }
[ -f "$work/prefix/lib/libzezurir.dll.a" ] || { echo "windows: no import library installed"; exit 1; }

"$cmake" -S "$here/consumer" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -Dzezurir_DIR="$work/prefix/lib/cmake/zezurir" >/dev/null
"$cmake" --build "$work/build" >/dev/null
# The program imports the DLL by name; Windows finds it in the program's
# folder.
grep -q 'zezurir\.dll' <(x86_64-w64-mingw32-objdump -p "$work/build/bin/app.exe") ||
  { echo "windows: app.exe does not import zezurir.dll"; exit 1; }
cp "$work/prefix/bin/zezurir.dll" "$work/build/bin/"
"$root/cmake/wine-run" "$work/build/bin/app.exe"
echo "windows: consumer ok"
