#!/usr/bin/env bash
# source-package-build.sh: run as root by source_package_test.sh inside a fresh minimal Debian
# (tools/debian-system.sh), with the project as the working directory. As Debian builds and
# tests a source package:
#   - an orig tarball of the tree but debian/, and the source package made from it; the build
#     essentials and the Build-Depends installed, nothing else; dpkg-buildpackage -us -uc
#     (debian/rules checks the floating-point rules on every compile and link of its build);
#   - lintian --pedantic on the source and binary packages: no tag of any severity but those
#     the overrides in debian/ give a reason for (tools/lib/lintian.sh, the one gate);
#   - the build runs the headless suites (dh_auto_test), and blhc --debian finds every compile
#     and link of its log hardened;
#   - autopkgtest with its null runner, here: every test of debian/tests/control passes;
#   - adequate on the installed package, and piuparts (from /work/with/bookworm.tar, the minimal
#     system this one was made from) installing and purging it, installing it again after a
#     remove, and upgrading it to a binNMU of itself;
#   - that binNMU: a first changelog entry by dch --bin-nmu, built as the build daemons do with
#     dpkg-buildpackage -B, with nocheck (no test runs, and the program is the same bytes), and
#     lintian --pedantic on it.
# A finding of any tool fails the build and is named. The only exceptions are lintian's overrides
# in debian/, each beside its reason; blhc, adequate and piuparts need none.
# The tools' output goes to standard error; standard output carries a tar of the source package
# and the binary packages.
set -euo pipefail
exec 3>&1 1>&2
export DEBIAN_FRONTEND=noninteractive
fail() { echo "FAIL: $*" >&2; exit 1; }
project=$PWD
source "$project/tools/lib/lintian.sh"
logs=/work/logs
mkdir -p "$logs"
# step LOG WHAT COMMAND...: runs a step with its output in its log, which it shows on failure.
step() {
  local log=$logs/$1.log what=$2
  shift 2
  printf '  %-44s' "$what"
  local start=$SECONDS
  "$@" >"$log" 2>&1 || { echo "FAILED"; tail -n 40 "$log"; fail "$what (log above)"; }
  echo "ok ($((SECONDS - start)) s)"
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
rules=$(grep -m1 -oE '[0-9]+ compiles and [0-9]+ links keep the floating-point rules' "$logs/build.log") ||
  fail "the build did not check its floating-point rules"
echo "    $rules"
changes=$work/voronoi_${version}_$(dpkg --print-architecture).changes
deb=$work/voronoi_${version}_$(dpkg --print-architecture).deb
[[ -f $changes && -f $deb ]] || fail "dpkg-buildpackage made no $changes and $deb: $(ls "$work")"
dpkg-deb --field "$deb" Package Version Depends | sed 's/^/    /'
# dh_auto_test ran the headless suites: ctest's summary line is in the log.
tests=$(grep -oE '100% tests passed, 0 tests failed out of [0-9]+' "$logs/build.log") ||
  fail "the build ran no test (dh_auto_test)"
echo "    dh_auto_test: $tests"

# blhc names each missing flag first on its line; its status is 0 when there is none.
blhc_check() {
  local report status
  report=$(blhc --debian "$1" 2>&1) && status=0 || status=$?
  echo "    blhc $(dpkg-query -W -f='${Version}' blhc) on $(basename "$1"): ${report:-no findings}"
  ((status == 0)) || fail "blhc (status $status): $(cut -d: -f1 <<<"$report" | sort -u | tr '\n' ';')"
}
# The checks' tools, once the build has shown that the Build-Depends alone are enough: dch, blhc,
# lintian, autopkgtest, adequate and piuparts (which runs adequate in its own system too).
step qa-install "lintian, blhc, piuparts, adequate, dch" \
  apt_install devscripts blhc lintian autopkgtest adequate piuparts
blhc_check "$logs/build.log"
# And it would say so: the same log with the stack protector taken off every command is refused
# by the same check, naming the flag.
sed 's/ -fstack-protector-strong / /g' "$logs/build.log" >"$logs/build-unprotected.log"
planted=$( (blhc_check "$logs/build-unprotected.log") 2>&1) &&
  fail "blhc_check passes a build without the stack protector"
grep -q 'missing (-fstack-protector-strong)' <<<"$planted" ||
  fail "blhc_check refuses a build without the stack protector, but not by name: $planted"
echo "    and refuses the log with the stack protector taken off: ${planted##*FAIL: }"

# A binNMU, as Debian's build daemons make one in a library transition: a binary-only changelog
# entry above the source's, the architecture's packages alone, and no test run (nocheck).
binnmu_version=$version+b1
step binnmu-entry "dch --bin-nmu ($binnmu_version)" in_tree env DEBEMAIL=buildd@voronoi.invalid \
  DEBFULLNAME="Build daemon" dch --bin-nmu "Rebuild, as in a library transition."
[[ $(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version) == "$binnmu_version" ]] ||
  fail "dch --bin-nmu wrote $(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)"
step binnmu-build "dpkg-buildpackage -B, nocheck" in_tree env DEB_BUILD_OPTIONS=nocheck \
  DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc -B
! grep -qE 'tests passed|tests failed' "$logs/binnmu-build.log" || fail "the nocheck build ran tests"
binnmu_changes=$work/voronoi_${binnmu_version}_$(dpkg --print-architecture).changes
binnmu_deb=$work/voronoi_${binnmu_version}_$(dpkg --print-architecture).deb
[[ -f $binnmu_changes && -f $binnmu_deb ]] || fail "the binNMU made no $binnmu_deb: $(ls "$work")"
# The tests, built or not, change no byte of the program.
mkdir -p "$work/unpacked/first" "$work/unpacked/binnmu"
dpkg-deb -x "$deb" "$work/unpacked/first"
dpkg-deb -x "$binnmu_deb" "$work/unpacked/binnmu"
cmp "$work/unpacked/first/usr/bin/voronoi" "$work/unpacked/binnmu/usr/bin/voronoi" ||
  fail "the program built without its tests differs from the one built with them"
echo "    $(basename "$binnmu_deb"): built without its tests, the program the same bytes"

# The checks of what was built run side by side, each shown whole, in this order, once all have
# ended: lintian; autopkgtest and then adequate, which both install into this system; and
# piuparts, whose two runs have systems of their own.
lintian_checks() {
  echo "== lintian --pedantic on the source and binary packages"
  # Debian 12's lintian judges the package built for Debian 12: a newer one reads it against a
  # newer policy and debhelper. The .changes names the source package and every binary package.
  # Overridden tags are shown too (O:, with the overrides' reasons as N: lines), and fail nothing.
  for checked in "$changes" "$binnmu_changes"; do
    lintian_gate "$checked" || fail "lintian (above)"
  done
  # And it would say so: the source package with a pedantic tag planted (a field's value after two
  # spaces in debian/control) is refused by the same check, naming the tag.
  planted_dir=$work/planted
  mkdir -p "$planted_dir"
  dpkg-source -x "$work/voronoi_$version.dsc" "$planted_dir/voronoi-$upstream" >/dev/null
  sed -i '0,/^Section: /s/^Section: /Section:  /' "$planted_dir/voronoi-$upstream/debian/control"
  cp "$work/voronoi_$upstream".orig.tar.* "$planted_dir/"
  (cd "$planted_dir/voronoi-$upstream" && dpkg-source -b . >/dev/null)
  planted=$( (lintian_gate "$planted_dir/voronoi_$version.dsc") 2>&1) &&
    fail "lintian_gate passes a source package with a pedantic tag"
  grep -q '^ *P: voronoi source: debian-control-has-unusual-field-spacing' <<<"$planted" ||
    fail "lintian_gate refuses the planted source package, but not for its pedantic tag: $planted"
  echo "    and refuses the source package with debian/control's spacing changed (P: debian-control-has-unusual-field-spacing)"

  # Standards-Version is the newest this lintian knows (the first of its list, X.Y.Z.W): a newer
  # one is a warning here, an older one a finding of a newer lintian left for later.
  known=$(sed -n '/"version"/{s/.*"version" *: *"\([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p;q}' \
    /usr/share/lintian/data/debian-policy/releases.json)
  standards=$(sed -n 's/^Standards-Version: *//p' "$tree/debian/control")
  [[ -n $known && $standards == "$known" ]] ||
    fail "debian/control's Standards-Version is '$standards'; Debian 12's lintian knows up to '$known'"
  echo "    Standards-Version $standards, the newest this lintian knows"
}
installed_checks() {
  echo "== autopkgtest (null runner, in this system)"
  status=0
  autopkgtest --output-dir "$work/autopkgtest" "$changes" -- null >"$logs/autopkgtest.log" 2>&1 || status=$?
  sed 's/^/    /' "$work/autopkgtest/summary" 2>/dev/null || true
  # 0: every test passed; 2: at least one was skipped, and here none may be.
  [[ $status == 0 ]] || { tail -n 60 "$logs/autopkgtest.log"; fail "autopkgtest: status $status"; }
  for test in no-video-driver headless x11-window; do
    grep -qE "^$test +PASS" "$work/autopkgtest/summary" || fail "autopkgtest did not pass $test"
  done

  echo "== adequate on the installed package"
  step install-deb "the package installed" apt_install "$deb"
  report=$(adequate voronoi 2>&1) || fail "adequate could not check voronoi: $report"
  # Each line is "voronoi: TAG DETAILS".
  [[ -z $report ]] || fail "adequate: $(awk '{print $2}' <<<"$report" | sort -u | tr '\n' ' ')($report)"
  echo "    adequate $(dpkg-query -W -f='${Version}' adequate): no findings"
}
piuparts_checks() {
  echo "== piuparts from this minimal system's own base"
  # piuparts unpacks its base with tar -z. Its mirror is this system's.
  gzip -1 -c /work/with/bookworm.tar >"$work/base.tgz"
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources)
  # The first version in a local archive, from which the upgrade starts.
  mkdir -p "$work/archive"
  cp "$deb" "$work/archive/"
  (cd "$work/archive" && dpkg-scanpackages . >Packages 2>/dev/null)
  # The two runs at once, each in a system of its own: its log is logs/piuparts-NAME.log.
  piuparts_start() {
    local name=$1
    shift
    piuparts --basetgz "$work/base.tgz" --distribution bookworm --mirror "$mirror" "$@" \
      >"$logs/piuparts-$name.log" 2>&1 &
    piuparts_pids+=($!)
  }
  piuparts_pids=()
  start=$SECONDS
  piuparts_start install --install-remove-install "$deb"
  piuparts_start upgrade --no-install-purge-test --bindmount "$work/archive" \
    --extra-repo "deb [trusted=yes] file://$work/archive ./" "$binnmu_deb"
  for row in "0 install install, purge; install, remove, install" "1 upgrade upgrade to the binNMU"; do
    read -r index name what <<<"$row"
    printf '  %-44s' "$what"
    if wait "${piuparts_pids[$index]}"; then
      echo "ok ($((SECONDS - start)) s): $(grep -E 'INFO: PASS: ' "$logs/piuparts-$name.log" |
        sed 's/.*INFO: PASS: //' | paste -sd' ' -)"
    else
      echo "FAILED"
      grep -E '(ERROR|FAIL):' "$logs/piuparts-$name.log" | tail -n 20
      fail "piuparts: $what (log: $logs/piuparts-$name.log)"
    fi
  done
  grep -q 'INFO: PASS: Installation, upgrade and purging tests' "$logs/piuparts-upgrade.log" ||
    fail "piuparts did not upgrade $(basename "$deb") to $(basename "$binnmu_deb")"
}
checks=(lintian_checks installed_checks piuparts_checks)
check_pids=()
for check in "${checks[@]}"; do
  ("$check") >"$logs/$check.out" 2>&1 &
  check_pids+=($!)
done
failed=""
for index in "${!checks[@]}"; do
  status=0
  wait "${check_pids[$index]}" || status=$?
  cat "$logs/${checks[$index]}.out"
  ((status == 0)) || failed+=" ${checks[$index]%_checks}"
done
[[ -z $failed ]] || fail "the checks failed:$failed (above)"

# The source package and what it built, for a look outside.
cd "$work"
tar -cf - "$(basename "$changes")" voronoi_"$version".dsc voronoi_"$upstream".orig.tar.* \
  voronoi_"$version".debian.tar.* voronoi*_"$version"_*.deb voronoi_"$version"_*.buildinfo \
  voronoi*_"$binnmu_version"_* >&3
