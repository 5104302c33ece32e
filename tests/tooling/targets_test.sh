#!/usr/bin/env bash
# The table of Debian architectures (tools/lib/targets.sh) and the functions that read it: every
# entry has its four fields, an unknown architecture or field is refused with one line and status
# 2, and a sysroot comes from the machine's release unless the architecture's own is newer.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../tools/lib/targets.sh
source "$here/../../tools/lib/targets.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

[[ ${#DEBIAN_ARCH_NAMES[@]} == "${#DEBIAN_ARCHES[@]}" ]] ||
  fail "DEBIAN_ARCH_NAMES has ${#DEBIAN_ARCH_NAMES[@]} names, the table ${#DEBIAN_ARCHES[@]} entries"
for arch in "${DEBIAN_ARCH_NAMES[@]}"; do
  read -r -a fields <<<"${DEBIAN_ARCHES[$arch]}"
  [[ ${#fields[@]} == 4 ]] || fail "$arch: ${#fields[@]} fields, not 4"
  [[ $(arch_field "$arch" qemu) == qemu-* ]] || fail "$arch: no qemu program"
  [[ $(arch_field "$arch" multiarch) == *-linux-* ]] || fail "$arch: no multiarch name"
done
echo "every entry: four fields"

for call in "arch_field sparc triplet" "arch_field s390x colour" "arch_field"; do
  status=0
  out=$( (eval "$call") 2>&1) || status=$?
  [[ $status == 2 && $(wc -l <<<"$out") == 1 ]] || fail "$call: status $status, output: $out"
  echo "refused, status 2: $call: $out"
done

# machine's release, the architecture's oldest -> the sysroot's release
cases=(
  "bookworm bookworm bookworm"
  "bookworm trixie trixie"
  "trixie bookworm trixie"
  "trixie trixie trixie"
  "testing bookworm testing"
  "testing trixie testing"
)
for entry in "${cases[@]}"; do
  read -r host oldest want <<<"$entry"
  got=$(sysroot_suite "$host" "$oldest")
  [[ $got == "$want" ]] || fail "sysroot_suite $host $oldest: $got, not $want"
done
echo "sysroot_suite: ${#cases[@]} cases"

# A sysroot's fetch that failed: left out only where every failure is the archive's 404 for a
# listed package (a partial mirror); any other failure beside it, or none named, is refused.
# shellcheck source=../../tools/lib/private-apt.sh
source "$here/../../tools/lib/private-apt.sh"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
fetch_404() { echo "E: Failed to fetch http://archive.invalid/debian/pool/main/$1  404  Not Found [IP: 192.0.2.1 80]"; }
{
  echo "Get:1 http://archive.invalid/debian trixie/main s390x libsdl2-2.0-0 s390x 2.32.4+dfsg-1 [672 kB]"
  fetch_404 g/glibc/libc6_2.41-12_s390x.deb
  fetch_404 z/zlib/zlib1g_1.3_s390x.deb
  echo "E: Some files failed to download"
} >"$logs/unserved"
got=$(unserved_packages "$logs/unserved") || fail "unserved_packages refuses a log of 404s alone"
[[ $got == $'libc6_2.41-12_s390x.deb\nzlib1g_1.3_s390x.deb' ]] || fail "unserved_packages: $got"
{ fetch_404 g/glibc/libc6_2.41-12_s390x.deb; echo "E: Failed to fetch http://archive.invalid/debian/pool/main/z/zlib/zlib1g_1.3_s390x.deb  Could not connect to archive.invalid:80"; } >"$logs/network"
{ fetch_404 g/glibc/libc6_2.41-12_s390x.deb; echo "E: The repository 'http://archive.invalid/debian trixie Release' is not signed."; } >"$logs/unsigned"
echo "E: Unable to locate package libsdl2-dev" >"$logs/no-package"
for log in network unsigned no-package; do
  ! got=$(unserved_packages "$logs/$log") || fail "unserved_packages takes a $log failure for a partial mirror: $got"
done
echo "unserved_packages: a partial mirror's 404s named; a failure of the network, a signature or a package refused"
