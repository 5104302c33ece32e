#!/usr/bin/env bash
# The one lintian gate (tools/lib/lintian.sh) on reports as lintian --pedantic --display-info
# --show-overrides writes them: a report with no findings, and one whose tags are all overridden
# (O, with their reasons as N lines), pass; the same report with one tag of each severity the gate
# must refuse planted in it (error, warning, info, pedantic, experimental) fails, naming that tag.
set -euo pipefail
# shellcheck source=../../tools/lib/lintian.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/lintian.sh"
failed=0
overridden='N: 1 hint overridden (1 info)
O: voronoi: initial-upload-closes-no-bugs [usr/share/doc/voronoi/changelog.Debian.gz:1]
N:   This package is built from the project'"'"'s own sources: E: W: I: P: within a reason'
# check NAME REPORT WANTED: what the gate refuses of REPORT is WANTED ("" to pass it).
check() {
  local refused
  refused=$(lintian_refused "$2")
  if [[ $refused == "$3" ]]; then
    echo "ok: $1${3:+ refused: $3}"
  else
    printf 'FAILED: %s\n  refused: %s\n  wanted:  %s\n' "$1" "$refused" "$3" >&2
    failed=1
  fi
}
check "no findings" "" ""
check "overridden tags and their reasons" "$overridden" ""
for tag in "E: voronoi: binary-without-manpage usr/bin/voronoi" \
  "W: voronoi source: newer-standards-version 4.7.0 (current is 4.6.2)" \
  "I: voronoi: unused-override initial-upload-closes-no-bugs" \
  "P: voronoi source: package-uses-old-debhelper-compat-version 12" \
  "X: voronoi: some-experimental-tag"; do
  check "a planted ${tag%%:*} tag" "$overridden"$'\n'"$tag" "$tag"
done
exit "$failed"
