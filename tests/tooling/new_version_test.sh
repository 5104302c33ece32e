#!/usr/bin/env bash
# tools/new-version.sh on a copy of the project's facts (CMakeLists.txt, packaging/metadata.txt,
# debian/, LICENSE): the next version is read back by tools/lib/facts.sh and agreed with by
# debian_facts.cmake, its changelog entry is above the old ones, dated and signed (by
# debian/control's Maintainer, or by DEBFULLNAME and DEBEMAIL), and the first release's lintian
# override is gone; a malformed or not greater version, a bad date or one not later than the
# newest release's is refused with one line and status 2, every file left as it was.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=../../tools/lib/facts.sh
source "$root/tools/lib/facts.sh"
tree=$work/tree
mkdir -p "$tree/tools/lib" "$tree/packaging"
cp "$root/tools/new-version.sh" "$tree/tools/"
cp "$root/tools/lib/facts.sh" "$tree/tools/lib/"
cp "$root/CMakeLists.txt" "$root/LICENSE" "$tree/"
cp "$root/packaging/metadata.txt" "$tree/packaging/"
cp -r "$root/debian" "$tree/"
cp -r "$tree" "$work/pristine"
old=$(project_version "$tree")
IFS=. read -r major minor patch <<<"$old"
next=$major.$minor.$((patch + 1))
newest_date=$(release_date "$tree")
later=$(date -u -d "$newest_date + 1 day" +%F)
# The script with the arguments given, signing as if neither DEBFULLNAME nor DEBEMAIL were set.
new_version() { env -u DEBFULLNAME -u DEBEMAIL bash "$tree/tools/new-version.sh" "$@"; }

# Each refusal: the arguments, a word of its one line.
refusals=(
  "$old|not greater"
  "0.0.0|not greater"
  "$major.$((minor + 1))|not a version"
  "0$next|not a version"
  "$next-rc1|not a version"
  "$next $newest_date|not later"
  "$next 2027-02-30|not a date"
  "$next 04/01/2027|not a date"
  "|usage"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r args word <<<"$row"
  read -r -a words <<<"$args"
  status=0
  said=$(new_version "${words[@]}" 2>&1) || status=$?
  [[ $status == 2 && $said == *"$word"* && $(wc -l <<<"$said") == 1 ]] ||
    fail "'$args': status $status, said: $said"
  diff -r "$work/pristine" "$tree" >/dev/null || fail "'$args' was refused but changed the tree"
  echo "ok: '$args' refused: $said"
done

# The next version, signed by the Maintainer.
said=$(new_version "$next" "$later") || fail "new-version.sh $next $later: $said"
[[ $(project_version "$tree") == "$next" ]] || fail "the project's version is $(project_version "$tree")"
[[ $(newest_release "$tree") == "$next $later" ]] || fail "the newest release is $(newest_release "$tree")"
[[ $(debian_version "$tree") == "$next-1" ]] || fail "debian/changelog's newest is $(debian_version "$tree")"
maintainer=$(sed -n 's/^Maintainer: //p' "$tree/debian/control")
entry=$(sed -n '1,/^ -- /p' "$tree/debian/changelog")
[[ $entry == *" -- $maintainer  $(LC_ALL=C date -u -d "$later 12:00:00" -R)" ]] ||
  fail "the entry is not signed by the Maintainer at noon of $later: $entry"
# The old entries follow it whole, and the old releases stay listed below the new one.
[[ $(tail -n +"$(($(wc -l <<<"$entry") + 2))" "$tree/debian/changelog") == "$(cat "$work/pristine/debian/changelog")" ]] ||
  fail "the old changelog entries are not kept whole below the new one"
diff <(grep -v "^Release: $next " "$tree/packaging/metadata.txt") "$work/pristine/packaging/metadata.txt" >/dev/null ||
  fail "packaging/metadata.txt changed beyond the new release line"
! grep -rq initial-upload-closes-no-bugs "$tree/debian" || fail "the first release's override is still there"
cmake "-DSOURCE=$tree" "-DVERSION=$next" -P "$root/tests/build-checks/debian_facts.cmake" >"$work/facts.log" 2>&1 ||
  fail "debian_facts.cmake refuses the new version: $(cat "$work/facts.log")"
echo "ok: $next of $later, signed by $maintainer, debian/ agrees: $said"

# The one after, signed by DEBFULLNAME and DEBEMAIL; the version just made is no longer greater.
after=$major.$((minor + 1)).0
said=$(DEBFULLNAME="A Releaser" DEBEMAIL=releaser@voronoi.invalid bash "$tree/tools/new-version.sh" "$after" \
  "$(date -u -d "$later + 1 day" +%F)") || fail "new-version.sh $after: $said"
[[ $(sed -n '/^ -- /{p;q}' "$tree/debian/changelog") == " -- A Releaser <releaser@voronoi.invalid>  "* ]] ||
  fail "not signed with DEBFULLNAME and DEBEMAIL: $(sed -n '/^ -- /{p;q}' "$tree/debian/changelog")"
entries=$(grep -c '^voronoi (' "$work/pristine/debian/changelog")
[[ $(grep -c '^voronoi (' "$tree/debian/changelog") == $((entries + 2)) ]] ||
  fail "not two changelog entries above the tree's $entries"
echo "ok: $after, signed by DEBFULLNAME and DEBEMAIL"
said=$(new_version "$next" 2>&1) && fail "$next was made again after $after: $said"
echo "ok: $next refused after $after: $said"
echo PASS
