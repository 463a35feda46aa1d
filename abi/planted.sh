#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Proves that the ABI check fails on a break and passes an addition. Builds a
# copy of the library's sources, takes its ABI as the baseline, then plants
# a data member in ObjectReferenced (a changed class layout: must fail) and a
# new exported function (an addition: must pass).
# Usage: planted.sh SOURCE_DIR WORK_DIR CXX CMAKE
set -euo pipefail
source=$1 work=$2 cxx=$3 cmake=$4
abi=$source/abi/abi.sh

rm -rf "$work"
mkdir -p "$work/src"
# Only what the library's own build reads: a build directory inside the
# source tree, under any name, stays out of the copy.
tar -C "$source" -cf - CMakeLists.txt cmake zezurir abi docs | tar -C "$work/src" -xf -
rm -f "$work/src/abi/zezurir.abi"
"$cmake" -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DZEZURIR_TESTS=OFF -DZEZURIR_EXAMPLES=OFF >/dev/null
build() { "$cmake" --build "$work/build" -j 4 >/dev/null; }
lib=$work/build/zezurir/libzezurir.so.1

build
"$abi" update "$lib" "$work/baseline.abi" >/dev/null

# An addition: a new function in namespace Vorn.
cp "$work/src/zezurir/marshal.cc" "$work/marshal.cc"
cat >>"$work/src/zezurir/marshal.cc" <<'CODE'
namespace Vorn {
VORN_API int planted_addition();
int planted_addition() { return 1; }
} // namespace Vorn
CODE
build
if ! "$abi" check "$lib" "$work/baseline.abi" >"$work/addition.log"; then
  cat "$work/addition.log"
  echo "FAIL: the check rejects a planted addition"
  exit 1
fi
grep -q planted_addition "$work/addition.log" ||
  { cat "$work/addition.log"; echo "FAIL: the check does not report the addition"; exit 1; }
cp "$work/marshal.cc" "$work/src/zezurir/marshal.cc"

# A break: one more data member changes the layout of ObjectReferenced and
# of every class derived from it.
sed -i '/^class VORN_API ObjectReferenced\b/a\  int planted_break_;' "$work/src/zezurir/object.h"
grep -q planted_break_ "$work/src/zezurir/object.h" ||
  { echo "FAIL: could not plant the break in object.h"; exit 1; }
build
if "$abi" check "$lib" "$work/baseline.abi" >"$work/break.log"; then
  cat "$work/break.log"
  echo "FAIL: the check passes a planted break"
  exit 1
fi
grep -q ObjectReferenced "$work/break.log" ||
  { cat "$work/break.log"; echo "FAIL: the report does not name ObjectReferenced"; exit 1; }
echo "the check passes the addition and fails the break:"
grep -m 3 -E "planted_break_|offset changed" "$work/break.log"
