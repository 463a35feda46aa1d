#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks the two Debian packages into a scratch root (as dpkg would install
# them, without touching the system) and builds and runs the consumer
# against them, with find_package and with pkg-config.
# Usage: deb.sh PACKAGE_DIR WORK_DIR CXX CMAKE
set -euo pipefail
packages=$1 work=$2 cxx=$3 cmake=$4
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work/root"
work=$(cd "$work" && pwd)
for name in libzezurir1 libzezurir-dev; do
  debs=("$packages/${name}_"*.deb)
  deb=${debs[0]}
  [ -f "$deb" ] || { echo "no package $name in $packages"; exit 1; }
  [ "$(dpkg-deb -f "$deb" Package)" = "$name" ]
  dpkg -x "$deb" "$work/root"
done
# Programs built against the packages depend on this version of the runtime
# package or a later one (the ABI check keeps later ones compatible).
runtime=("$packages/libzezurir1_"*.deb)
shlibs=$(dpkg-deb --ctrl-tarfile "${runtime[0]}" | tar -xO ./shlibs)
grep -Eq '^libzezurir 1 libzezurir1 \(>= [0-9.]+\)$' <<<"$shlibs" ||
  { echo "the runtime package's shlibs does not allow later versions"; exit 1; }
# The runtime package holds the library under its SONAME, the development
# package the link that the linker looks for.
[ -n "$(find "$work/root/usr/lib" -name 'libzezurir.so.1')" ]
[ -n "$(find "$work/root/usr/lib" -name 'libzezurir.so')" ]
# Each package carries the licence, where Debian looks for it.
for name in libzezurir1 libzezurir-dev; do
  debs=("$packages/${name}_"*.deb)
  dpkg-deb -c "${debs[0]}" | grep -q " \./usr/share/doc/$name/copyright\$" ||
    { echo "the package $name has no /usr/share/doc/$name/copyright"; exit 1; }
  grep -q '^License: MIT$' "$work/root/usr/share/doc/$name/copyright" ||
    { echo "the copyright file of $name names no MIT licence"; exit 1; }
done
"$here/consume.sh" "$work/root/usr" "$work" "$cxx" "$cmake"
echo "Debian packages ok"
