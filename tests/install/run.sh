#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the built library into a fresh prefix, then builds and runs a small
# consumer against it twice: with find_package and with pkg-config.
# Usage: run.sh BUILD_DIR WORK_DIR CXX CMAKE
set -euo pipefail
build=$1 work=$2 cxx=$3 cmake=$4
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
"$here/consume.sh" "$work/prefix" "$work" "$cxx" "$cmake"
