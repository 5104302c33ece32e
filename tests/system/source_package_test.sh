#!/usr/bin/env bash
# source_package_test.sh OUT_DIR: run as root from the project. The Debian source package in
# debian/ is built and tested in a fresh minimal Debian 12 with only its Build-Depends added, by
# source_package_build.sh (dpkg-buildpackage, autopkgtest, the cpack package beside it); what it
# makes lands in OUT_DIR, where lintian --pedantic must find nothing but infos and what the
# package's overrides give a reason for. Prints lintian's findings, overridden ones included.
set -euo pipefail
out=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ $(id -u) == 0 ]] || fail "needs root: the minimal Debian system"
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")

bash "$root/tools/debian-system.sh" bookworm bash tests/system/source_package_build.sh \
  >"$out/packages.tar" || fail "the source package's build and tests in Debian 12 failed"
tar -C "$out" -xf "$out/packages.tar"
rm "$out/packages.tar"
changes=$(find "$out" -maxdepth 1 -name 'voronoi_*.changes')
[[ -n $changes ]] || fail "no .changes came out of the minimal system: $(ls "$out")"

echo "== lintian $(lintian --print-version) --pedantic on $(basename "$changes") (source and binary packages)"
# The .changes names the source package and every binary package built with it.
# Overridden tags are shown too (O:, with the overrides' reasons as N: lines), and fail nothing.
report=$(cd "$out" && lintian --pedantic --display-info --show-overrides --fail-on none \
  "$(basename "$changes")" 2>&1) || fail "lintian could not check the packages: $report"
# Beyond its tags lintian says no more than that it was run as root.
report=$(grep -v '^running with root privileges' <<<"$report" || true)
report=${report:-no findings}
echo "  ${report//$'\n'/$'\n'  }"
! grep -qE '^[EWP]: ' <<<"$report" || fail "lintian --pedantic finds errors, warnings or pedantic tags"
echo "PASS: built and tested in Debian 12, lintian clean; the packages are in $out"
