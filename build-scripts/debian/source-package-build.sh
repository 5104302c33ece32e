#!/usr/bin/env bash
# source-package-build.sh: run as root by source_package_test.sh inside a fresh minimal Debian
# (tools/debian-system.sh), with the project as the working directory. As Debian builds and
# tests a source package:
#   - an orig tarball of the tree but debian/, and the source package made from it; the build
#     essentials and the Build-Depends installed, nothing else; dpkg-buildpackage -us -uc
#     (debian/rules checks the floating-point rules on every compile and link of its build);
#   - lintian --pedantic on the source and binary packages: no error, warning or pedantic tag
#     but those the overrides in debian/ give a reason for;
#   - autopkgtest with its null runner, here: every test of debian/tests/control passes.
# The tools' output goes to standard error; standard output carries a tar of the source package
# and the binary packages.
set -euo pipefail
exec 3>&1 1>&2
export DEBIAN_FRONTEND=noninteractive
fail() { echo "FAIL: $*" >&2; exit 1; }
project=$PWD
logs=/work/logs
mkdir -p "$logs"
# step LOG WHAT COMMAND...: runs a step with its output in its log, which it shows on failure.
step() {
  local log=$logs/$1.log what=$2
  shift 2
  printf '  %-44s' "$what"
  "$@" >"$log" 2>&1 || { echo "FAILED"; tail -n 40 "$log"; fail "$what (log above)"; }
  echo "ok"
}
apt_install() { apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "$@"; }

echo "== Debian $(cat /etc/debian_version): the source package"
step update "apt-get update" apt-get update -q
step essentials "the build essentials" apt_install build-essential
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
upstream=${version%-*}
work=/work/build
tree=$work/voronoi-$upstream
mkdir -p "$work"
cp -a "$project" "$tree"
# The upstream tarball: the tree without debian/, which the source package adds.
step orig "orig tarball" tar -C "$work" --exclude="voronoi-$upstream/debian" \
  -czf "$work/voronoi_$upstream.orig.tar.gz" "voronoi-$upstream"
before=$(dpkg-query -W -f='${Package}\n' | LC_ALL=C sort)
in_tree() { (cd "$tree" && "$@"); }
step build-dep "the Build-Depends (apt-get build-dep)" in_tree apt-get build-dep -y -q ./
added=$(comm -13 <(echo "$before") <(dpkg-query -W -f='${Package}\n' | LC_ALL=C sort) | wc -l)
echo "    $added packages added for the Build-Depends"
step build "dpkg-buildpackage -us -uc" in_tree dpkg-buildpackage -us -uc
rules=$(grep -oE '[0-9]+ compiles and [0-9]+ links keep the floating-point rules' "$logs/build.log") ||
  fail "the build did not check its floating-point rules"
echo "    $rules"
changes=$work/voronoi_${version}_$(dpkg --print-architecture).changes
deb=$work/voronoi_${version}_$(dpkg --print-architecture).deb
[[ -f $changes && -f $deb ]] || fail "dpkg-buildpackage made no $changes and $deb: $(ls "$work")"
dpkg-deb --field "$deb" Package Version Depends | sed 's/^/    /'

echo "== lintian --pedantic on the source and binary packages"
# Debian 12's lintian judges the package built for Debian 12: a newer one reads it against a
# newer policy and debhelper. The .changes names the source package and every binary package.
step lintian-install "lintian installed" apt_install lintian
# Overridden tags are shown too (O:, with the overrides' reasons as N: lines), and fail nothing.
report=$(cd "$work" && lintian --pedantic --display-info --show-overrides --fail-on none \
  "$(basename "$changes")" 2>&1) || fail "lintian could not check the packages: $report"
# Beyond its tags lintian says no more than that it was run as root.
report=$(grep -v '^running with root privileges' <<<"$report" || true)
echo "    lintian $(lintian --print-version):"
report=${report:-no findings}
echo "    ${report//$'\n'/$'\n'    }"
! grep -qE '^[EWP]: ' <<<"$report" || fail "lintian --pedantic finds errors, warnings or pedantic tags"

echo "== autopkgtest (null runner, in this system)"
step autopkgtest-install "autopkgtest installed" apt_install autopkgtest
status=0
autopkgtest --output-dir "$work/autopkgtest" "$changes" -- null >"$logs/autopkgtest.log" 2>&1 || status=$?
sed 's/^/    /' "$work/autopkgtest/summary" 2>/dev/null || true
# 0: every test passed; 2: at least one was skipped, and here none may be.
[[ $status == 0 ]] || { tail -n 60 "$logs/autopkgtest.log"; fail "autopkgtest: status $status"; }
for test in no-video-driver headless x11-window; do
  grep -qE "^$test +PASS" "$work/autopkgtest/summary" || fail "autopkgtest did not pass $test"
done

# The source package and what it built, for a look outside.
cd "$work"
tar -cf - "$(basename "$changes")" voronoi_"$version".dsc voronoi_"$upstream".orig.tar.* \
  voronoi_"$version".debian.tar.* voronoi*_"$version"_*.deb voronoi_"$version"_*.buildinfo >&3
