# shellcheck shell=bash
# Sourced by everything that runs lintian on the project's packages (the release's package checks,
# the Debian source package's build, tools/package-check.sh): the one gate, with one set of
# severities. Every tag lintian --pedantic shows fails it, whatever its severity: error (E),
# warning (W), info (I), pedantic (P) and experimental (X). Only an overridden tag (O, shown with
# its override's reason as N lines) passes: the overrides in debian/ each give their reason.

# The lines of lintian's report REPORT that fail the gate, one a line; nothing when it passes.
lintian_refused() { grep -E '^[EWIPX]: ' <<<"$1" || true; }

# lintian_gate FILE: lintian --pedantic on FILE (a .changes, .deb or .dsc), run from FILE's folder
# so that a .changes finds the files it names; prints the report indented under a line naming
# FILE and lintian's version, and fails with a line naming what it refused.
lintian_gate() {
  local file=$1 report refused
  report=$(cd "$(dirname "$file")" && lintian --pedantic --display-info --show-overrides --fail-on none \
    "$(basename "$file")" 2>&1) || { echo "lintian could not check $file: $report" >&2; return 1; }
  # Beyond its tags lintian says no more than that it was run as root.
  report=$(grep -v '^running with root privileges' <<<"$report" || true)
  echo "  $(basename "$file"), lintian $(lintian --print-version):"
  report=${report:-no findings}
  echo "    ${report//$'\n'/$'\n'    }"
  refused=$(lintian_refused "$report")
  [[ -z $refused ]] ||
    { echo "lintian --pedantic finds tags in $(basename "$file"): ${refused//$'\n'/; }" >&2; return 1; }
}
