#!/usr/bin/env bash
# release_packages_test.sh VERSION: run by release_test.sh as root inside a fresh minimal Debian
# 12 (tools/debian-system.sh), with the project as the working directory and the release's .deb
# files (one for every architecture of tools/lib/targets.sh, each with its -dbgsym), the
# .changes and .buildinfo of their builds and the builds' logs in /work/with. Checks what the
# release ships as a distribution's security team and archive do:
#   - hardening-check on each architecture's /usr/bin/voronoi: PIE, stack protector, fortified
#     functions, read-only relocations and immediate binding must all be there. The lines that an
#     architecture's Debian defaults cannot pass are named below, each with its reason and the
#     architectures it holds for, and nothing else is let through;
#   - lintian --pedantic on each .changes: no tag of any severity but those the overrides in
#     debian/ give a reason for (tools/lib/lintian.sh, the one gate);
#   - autopkgtest (null runner, here) on the amd64 packages with the tests of debian/tests;
#   - blhc --debian on every build's log (deb-ARCH.log): every compile and link with Debian's
#     hardening flags, each missing flag named as blhc names it.
set -euo pipefail
version=$1
source tools/lib/targets.sh
with=/work/with
export DEBIAN_FRONTEND=noninteractive
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=../../tools/lib/lintian.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/lintian.sh"
logs=/work/logs
mkdir -p "$logs"
step() {
  local log=$logs/$1.log
  shift
  "$@" >"$log" 2>&1 || { tail -n 40 "$log"; fail "$* (log above)"; }
}
apt_install() { apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "$@"; }
step update apt-get update -q
# devscripts brings hardening-check; binutils the readelf it reads programs with, any architecture.
step install apt_install lintian devscripts binutils-multiarch autopkgtest blhc

echo "== hardening-check on the programs"
# defaults_lack ARCH FLAGS LINE: hardening-check's LINE on ARCH's program is let through only if
# ARCH's build log (its every compile and link, blhc reads it below) holds none of FLAGS (a grep
# pattern): the architecture's Debian defaults give no such flag, so no program of it passes.
given() { grep -qe "$2" "$with/deb-$1.log"; }
defaults_lack() {
  ! given "$1" "$2" || fail "$1's program: hardening-check says '$3', though its build was given $2"
}
for arch in "${DEBIAN_ARCH_NAMES[@]}"; do
  root=/work/unpacked/$arch
  mkdir -p "$root"
  dpkg-deb -x "$with/voronoi_${version}_$arch.deb" "$root"
  # The log check finds a flag that every build is given: it would refuse a line for it.
  given "$arch" -fstack-protector-strong || fail "no -fstack-protector-strong found in $arch's build log"
  # Its status says whether every line passed; the lines are judged one by one below instead.
  report=$(hardening-check "$root/usr/bin/voronoi" 2>&1) || true
  echo "  $arch:"
  echo "    ${report//$'\n'/$'\n'    }"
  required=0
  while IFS= read -r line; do
    case $line in
      */usr/bin/voronoi:) ;;
      " Position Independent Executable: yes"* | " Stack protected: yes"* | \
        " Fortify Source functions: yes"* | " Read-only relocations: yes"* | " Immediate binding: yes"*)
        required=$((required + 1)) ;;
      " Stack clash protection: yes"* | " Control flow integrity: yes"*) ;;
      # Debian 12's dpkg-buildflags has no -fstack-clash-protection, and Debian 13's none for
      # riscv64: let through only where the build's log shows no compile was given it.
      " Stack clash protection: "*)
        defaults_lack "$arch" -fstack-clash-protection "$line" ;;
      # Debian 12's dpkg-buildflags asks for no CET (amd64) or branch protection (arm64), and its
      # C runtime start files carry no such note, so no program linked with them is marked; the
      # other architectures have no such marking that hardening-check reads, and Debian 13 gives
      # riscv64 no flag for one: let through only where the build's log shows no compile was
      # given one.
      " Control flow integrity: "*)
        defaults_lack "$arch" '-fcf-protection\|-mbranch-protection' "$line" ;;
      *) fail "$arch's program: hardening-check says '$line'" ;;
    esac
  done <<<"$report"
  ((required == 5)) || fail "$arch's program lacks some of PIE, stack protector, fortify, RELRO, immediate binding"
done

echo "== lintian --pedantic on the builds' .changes"
for changes in "$with"/voronoi_*.changes; do
  lintian_gate "$changes" || fail "lintian (above)"
done

echo "== blhc --debian on the builds' logs"
for arch in "${DEBIAN_ARCH_NAMES[@]}"; do
  # Its lines name each missing flag and the command it is missing from; its status says whether
  # there were any (0: none).
  report=$(blhc --debian "$with/deb-$arch.log" 2>&1) && status=0 || status=$?
  echo "  deb-$arch.log, blhc $(dpkg-query -W -f='${Version}' blhc): ${report:-no findings}"
  ((status == 0)) || fail "blhc finds (status $status) in the $arch build: $(cut -d: -f1 <<<"$report" | sort -u | tr '\n' ';')"
done

echo "== autopkgtest on the amd64 packages"
status=0
autopkgtest --output-dir /work/autopkgtest "$with/voronoi_${version}_amd64.deb" /work/project -- null \
  >"$logs/autopkgtest.log" 2>&1 || status=$?
sed 's/^/    /' /work/autopkgtest/summary 2>/dev/null || true
[[ $status == 0 ]] || { tail -n 60 "$logs/autopkgtest.log"; fail "autopkgtest: status $status"; }
for test in no-video-driver headless x11-window; do
  grep -qE "^$test +PASS" /work/autopkgtest/summary || fail "autopkgtest did not pass $test"
done
echo "PASS"
