#!/usr/bin/env bash
# source_package_test.sh OUT_DIR: run as root from the project. The Debian source package in
# debian/ is built and tested in a fresh minimal Debian 12 with only its Build-Depends added, by
# build-scripts/debian/source-package-build.sh (dpkg-buildpackage with its tests and at a binNMU,
# lintian --pedantic, blhc, autopkgtest, adequate, piuparts); the source and binary packages it
# made land in OUT_DIR.
set -euo pipefail
out=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ $(id -u) == 0 ]] || fail "needs root: the minimal Debian system"
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")

# piuparts starts from the minimal system itself, made here once if it is not there yet.
base=$root/build/systems/bookworm.tar
[[ -f $base ]] || bash "$root/tools/debian-system.sh" bookworm true
bash "$root/tools/debian-system.sh" --with "$base" bookworm bash build-scripts/debian/source-package-build.sh \
  >"$out/packages.tar" || fail "the source package's build and tests in Debian 12 failed"
tar -C "$out" -xf "$out/packages.tar"
rm "$out/packages.tar"
[[ -n $(find "$out" -maxdepth 1 -name 'voronoi_*.changes') ]] ||
  fail "no .changes came out of the minimal system: $(ls "$out")"
echo "PASS: built and tested in Debian 12, lintian clean; the packages are in $out"
