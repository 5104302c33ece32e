#!/usr/bin/env bash
# debian_revisions_test.sh SOURCE VERSION: the tree at SOURCE configures, with no help from
# debian/, as a distribution gets it: from the upstream tarball, which has no debian/, and with
# any newest changelog entry a Debian upload may add (a new revision, a binNMU of the build
# daemons, a backport, a non-maintainer upload). Where debian/ is there, debian_facts.cmake
# (the project's version VERSION, homepage and copyright restated) passes on every revision and
# refuses a debian/ that disagrees with the project. Each case configures a fresh copy.
set -euo pipefail
source=$(realpath "$1")
version=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The tree without its build folders (this suite's, or debhelper's obj-* of a package build).
tar -C "$source" --exclude=./build --exclude='./obj-*' --exclude=./.git -cf "$work/tree.tar" .

# entry VERSION [, OPTIONS]: a changelog entry on top of the tree's, as dch writes it.
entry() {
  printf 'voronoi (%s) unstable; urgency=medium%s\n\n  * A change.\n\n' "$1" "${2:+, $2}"
  printf ' -- A Builder <builder@voronoi.invalid>  Sat, 02 Jan 2027 12:00:00 +0000\n\n'
}

# Each case: a name, how debian/ is changed, whether debian_facts.cmake passes (pass) or must
# refuse (refuse, with a word of its message). The build configures in every case.
cases=(
  "upstream-tarball|rm -rf debian|none"
  "revision-2|entry $version-2|pass"
  "binnmu|entry $version-1+b1 binary-only=yes|pass"
  "backport|entry $version-1~bpo12+1|pass"
  "nmu|entry $version-1.1|pass"
  "epoch|entry 1:$version-3|pass"
  "newer-upstream|entry 9.9.9-1|refuse upstream version 9.9.9"
  "other-homepage|sed -i 's#^Homepage: .*#Homepage: https://elsewhere.invalid/#' debian/control|refuse elsewhere.invalid"
  "other-copyright|sed -i '0,/^Copyright: /s/^Copyright: .*/Copyright: 2020 Someone Else/' debian/copyright|refuse Someone Else"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name change expect <<<"$row"
  tree=$work/$name
  mkdir "$tree"
  tar -C "$tree" -xf "$work/tree.tar"
  case $change in
    entry\ *)
      read -r _ debian_version options <<<"$change"
      { entry "$debian_version" "$options"; cat "$tree/debian/changelog"; } >"$tree/debian/changelog.new"
      mv "$tree/debian/changelog.new" "$tree/debian/changelog" ;;
    *) (cd "$tree" && eval "$change") ;;
  esac
  cmake -S "$tree" -B "$tree/build" >"$work/$name.log" 2>&1 ||
    fail "$name: the tree does not configure: $(tail -n 20 "$work/$name.log")"
  result=$(cmake "-DSOURCE=$tree" "-DVERSION=$version" -P "$here/debian_facts.cmake" 2>&1) &&
    status=0 || status=$?
  case $expect in
    none) [[ ! -e $tree/debian ]] || fail "$name: debian/ is still there" ;;
    pass) ((status == 0)) || fail "$name: debian_facts.cmake refuses it: $result" ;;
    refuse\ *)
      ((status != 0)) || fail "$name: debian_facts.cmake lets it through: $result"
      [[ $result == *"${expect#refuse }"* ]] || fail "$name: refused without naming '${expect#refuse }': $result" ;;
  esac
  echo "$name: configures; debian/: $expect"
  rm -rf "$tree"
done
# And the configure itself refuses a tree whose packaging/metadata.txt lists a newer release
# than the project's version (packaging/facts.cmake), naming the two.
tree=$work/newer-release
mkdir "$tree"
tar -C "$tree" -xf "$work/tree.tar"
sed -i '0,/^Release: /s/^Release: /Release: 9.9.9 2027-01-01\nRelease: /' "$tree/packaging/metadata.txt"
cmake -S "$tree" -B "$tree/build" >"$work/newer-release.log" 2>&1 &&
  fail "newer-release: the tree configures with packaging/metadata.txt's newest release 9.9.9"
# CMake wraps its messages: read as one line.
said=$(tr -s ' \n' '  ' <"$work/newer-release.log")
[[ $said == *"newest release is 9.9.9, not the project's version $version "* ]] ||
  fail "newer-release: the configure fails without naming the two versions: $(tail -n 20 "$work/newer-release.log")"
echo "newer-release: packaging/metadata.txt's newest release 9.9.9, not $version: refused"
echo "PASS: $((${#cases[@]} + 1)) cases"
