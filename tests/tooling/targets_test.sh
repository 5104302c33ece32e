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
