#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the consumer with zezurir's source tree inside it, through
# add_subdirectory or FetchContent. The library is built with warnings as
# errors; the consumer's own code must get none of those flags.
# Usage: source.sh subdirectory|fetchcontent SOURCE_DIR WORK_DIR CXX CMAKE
set -euo pipefail
mode=$1 source=$2 work=$3 cxx=$4 cmake=$5
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
"$cmake" -S "$here/consumer" -B "$work" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DZEZURIR_CONSUME="$mode" -DZEZURIR_SOURCE_DIR="$source" -DZEZURIR_WERROR=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
"$cmake" --build "$work" -j 4 >/dev/null
"$work/app"

# One compile command per line: the library's carry its warning flags, the
# consumer's must not. The library's are those that build its objects (its
# sources are compiled as one unit).
commands=$(grep '"command"' "$work/compile_commands.json")
library=$(grep 'CMakeFiles/zezurir\.dir/' <<<"$commands")
consumer=$(grep 'consumer/main\.cc' <<<"$commands")
grep -q -- '-Werror' <<<"$library" ||
  { echo "the library was not built with its own warning flags"; exit 1; }
if grep -E -- ' -W|-fsanitize' <<<"$consumer"; then
  echo "zezurir's flags leaked into the consumer"
  exit 1
fi
echo "$mode ok"
