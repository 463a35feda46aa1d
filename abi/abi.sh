#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ABI baseline of libzezurir: abi/zezurir.abi, what libzezurir.so.1
# promises to the programs linked against it, as abidw reads it from a build
# with debug information.
#   abi.sh check LIBRARY [BASELINE]   compare LIBRARY with the baseline
#   abi.sh update LIBRARY [BASELINE]  write the baseline from LIBRARY
# check fails, printing abidiff's report, on any change to what the baseline
# holds: a symbol removed or changed, a class layout or virtual table changed,
# another SONAME. Symbols that are only added are reported and pass.
set -euo pipefail
if [ $# -lt 2 ] || { [ "$1" != check ] && [ "$1" != update ]; }; then
  echo "usage: abi.sh check|update LIBRARY [BASELINE]" >&2
  exit 2
fi
mode=$1 lib=$2
here=$(cd "$(dirname "$0")" && pwd)
baseline=${3:-$here/zezurir.abi}

# Without debug information abidw sees symbols only, and no layout change.
sections=$(readelf -S "$lib")
if ! grep -q '\.debug_info' <<<"$sections"; then
  echo "abi: $lib has no debug information; build it with -g (the package preset does)" >&2
  exit 2
fi

# Baseline and check read a library the same way. Locations and build paths
# are left out (and the package preset names the sources from the top of the
# tree), so the baseline changes only when the ABI does, wherever it is built.
dump() {
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --drop-undefined-syms \
    --type-id-style hash --out-file "$2" "$1"
}

case $mode in
update)
  dump "$lib" "$baseline"
  echo "abi: wrote $baseline from $lib"
  ;;
check)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  dump "$lib" "$work/current.abi"
  # abidiff's status: 0 nothing, bit 1 an error, bit 4 a change, bit 8 an
  # incompatible change. Leaving out the added symbols, any change fails.
  status=0
  abidiff --no-added-syms "$baseline" "$work/current.abi" >"$work/report" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$work/report"
    echo "abi: $lib does not keep the ABI of $baseline (abidiff status $status)."
    echo "abi: if the change is meant, bump the version and renew the baseline (README: ABI baseline)."
    exit 1
  fi
  status=0
  abidiff "$baseline" "$work/current.abi" >"$work/report" || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 4 ]; then
    cat "$work/report"
    echo "abi: abidiff failed (status $status)"
    exit 1
  fi
  if [ "$status" -eq 4 ]; then
    echo "abi: additions, compatible:"
    cat "$work/report"
  fi
  echo "abi: $lib keeps the ABI of $baseline"
  ;;
*)
  echo "usage: abi.sh check|update LIBRARY [BASELINE]" >&2
  exit 2
  ;;
esac
