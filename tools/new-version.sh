#!/usr/bin/env bash
# new-version.sh VERSION [DATE]: brings every fact of the project to the next release VERSION
# (X.Y.Z), published on DATE (YYYY-MM-DD, UTC; default today):
#   - project(voronoi VERSION ...) in CMakeLists.txt;
#   - a line "Release: VERSION DATE" above the releases of packaging/metadata.txt;
#   - a debian/changelog entry VERSION-1 above the old ones, dated noon UTC of DATE and signed
#     with DEBFULLNAME and DEBEMAIL where they are set, else with debian/control's Maintainer;
#   - the lintian overrides that fit only a first release (a changelog of one entry) left out.
# It refuses, with one line and status 2, a malformed VERSION or DATE, a VERSION not greater
# than the project's, and a DATE not later than the newest release's (lintian refuses a changelog
# entry no newer than the one before): it then changes nothing. CONTRIBUTING.md, "Making a
# release", says what follows (the commit, tools/release.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/facts.sh
refuse() { echo "new-version: $*" >&2; exit 2; }
(($# == 1 || $# == 2)) || refuse "usage: bash tools/new-version.sh VERSION [DATE]"
new=$1
date=${2:-$(date -u +%F)}
export LC_ALL=C.UTF-8 TZ=UTC

part='(0|[1-9][0-9]*)'
[[ $new =~ ^$part\.$part\.$part$ ]] || refuse "'$new' is not a version X.Y.Z (numbers without leading zeros)"
[[ $date =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ && $(date -u -d "$date" +%F 2>/dev/null) == "$date" ]] ||
  refuse "'$date' is not a date YYYY-MM-DD"
old=$(project_version .)
newest=$(newest_release .)
debian_version . >/dev/null
# greater A B: version A is greater than version B, field by field.
greater() {
  local a b index
  IFS=. read -r -a a <<<"$1"
  IFS=. read -r -a b <<<"$2"
  for index in 0 1 2; do
    ((a[index] == b[index])) || return $((a[index] < b[index]))
  done
  return 1
}
greater "$new" "$old" || refuse "$new is not greater than the project's version $old"
[[ $date > ${newest#* } ]] || refuse "$date is not later than the newest release's date, ${newest#* }"

# The signature: DEBEMAIL may hold the name too ("Name <address>"), as dch reads it.
maintainer=$(sed -n 's/^Maintainer: *//p' debian/control)
[[ $maintainer =~ ^(.+)\ \<([^<>]+)\>$ ]] || refuse "debian/control's Maintainer '$maintainer' is not 'Name <address>'"
name=${BASH_REMATCH[1]} email=${BASH_REMATCH[2]}
if [[ ${DEBEMAIL:-} =~ ^(.+)\ \<([^<>]+)\>$ ]]; then
  name=${BASH_REMATCH[1]} email=${BASH_REMATCH[2]}
elif [[ -n ${DEBEMAIL:-} ]]; then
  email=$DEBEMAIL
fi
name=${DEBFULLNAME:-$name}

# Every file is written beside itself first, and all are moved into place once all are written.
written=()
write() { written+=("$1"); cat >"$1.new"; }
write CMakeLists.txt < <(sed "s/^project(voronoi VERSION ${old//./\\.} /project(voronoi VERSION $new /" CMakeLists.txt)
write packaging/metadata.txt < <(awk -v line="Release: $new $date" \
  '/^Release: / && !done { print line; done = 1 } { print }' packaging/metadata.txt)
write debian/changelog < <(
  printf 'voronoi (%s-1) unstable; urgency=medium\n\n  * New upstream release.\n\n' "$new"
  printf ' -- %s <%s>  %s\n\n' "$name" "$email" "$(date -u -d "$date 12:00:00" -R)"
  cat debian/changelog
)
# A first release's changelog closes no bug (no intent-to-package bug: the project is not in
# Debian's archive); from the second entry on there is nothing to override, and an override
# left unused is itself a tag. Each override goes with the comment lines just above it.
first_only=initial-upload-closes-no-bugs
overrides=()
for file in debian/*lintian-overrides debian/source/lintian-overrides; do
  if [[ -f $file ]] && grep -q "^[^#]*$first_only" "$file"; then overrides+=("$file"); fi
done
for file in "${overrides[@]}"; do
  write "$file" < <(awk -v tag="$first_only" '
    /^#/ { comments = comments $0 "\n"; next }
    $0 ~ tag { comments = ""; next }
    { printf "%s%s\n", comments, $0; comments = "" }
    END { printf "%s", comments }' "$file")
done

if ! grep -q "^project(voronoi VERSION $new " CMakeLists.txt.new; then
  for file in "${written[@]}"; do rm -f "$file.new"; done
  refuse "CMakeLists.txt's project() line is not 'project(voronoi VERSION $old ...': nothing changed"
fi
for file in "${written[@]}"; do mv "$file.new" "$file"; done
# An overrides file left with comments alone is no file.
for file in "${overrides[@]}"; do
  if ! grep -q '^[^#]' "$file"; then rm "$file"; fi
done
[[ $(project_version .) == "$new" && $(release_date .) == "$date" && $(debian_version .) == "$new-1" ]]
echo "Version $new of $date: CMakeLists.txt, packaging/metadata.txt and debian/changelog ($new-1, signed $name <$email>)${overrides[*]:+; left out of ${overrides[*]}: $first_only}."
echo "Next: commit these files, then bash tools/release.sh (CONTRIBUTING.md, \"Making a release\")."
