#!/usr/bin/env bash
# release.sh: makes every file a user downloads, in build/release/ (installing what it needs on
# Debian; as root, for the minimal Debian systems the packages are built in): the Debian
# packages for every architecture of tools/lib/targets.sh with their debug symbols packages, the
# Windows zip, the page as a zip, the source tarball and SHA256SUMS over them. The version is the project's in
# CMakeLists.txt.
#
# Made from the committed sources alone, the files are the same bytes from any checkout of the
# same commit, wherever and whenever it is made: every time stamp is the commit's
# (SOURCE_DATE_EPOCH) but in the Windows zip, which tools/package-windows.sh stamps with the
# release date of packaging/metadata.txt, owners are root, modes and file order are fixed, and the
# compressors store no names or times. Each step prints one line; the tools' output is in build/release-logs/.
#
# release.sh --without-package-tests: the same files, but the amd64 package's build runs none of
# its tests: for a release made again of a commit whose tests an earlier release ran.
# release.sh --systems: makes only the minimal Debian systems the packages are built in (see
# below), so that a caller can have them made ahead of the release.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mode=release package_tests=()
case ${1:-} in
  --without-package-tests) package_tests=(--without-tests) ;;
  --systems) mode=systems ;;
  "") ;;
  *) echo "release: unknown option '$1' (usage: release.sh [--without-package-tests | --systems])" >&2; exit 2 ;;
esac
source tools/lib/deps.sh
source tools/lib/targets.sh
source tools/lib/facts.sh

# What the caller's session would otherwise leak into the files: its umask into modes, its locale
# into sort orders and its zone into zip's local times.
umask 022
export LC_ALL=C.UTF-8 TZ=UTC

# The Debian packages come from debian/ through dpkg-buildpackage in fresh minimal Debian systems
# (build-scripts/debian/debian-package-build.sh), one for every architecture of tools/lib/targets.sh,
# of the oldest release that has it, so that they ask for no newer C library or SDL than it has,
# whatever this machine runs: this machine's architecture natively and the others cross-built,
# each with its debug symbols package. The builds of one release run side by side in one system,
# and the releases' systems side by side. The .changes and .buildinfo files, which name the
# build's own time and tools, stay in build/release-debian for the checks. The machine's own dpkg
# architectures are left as they are.
# Each release's system, with the packages of every one of its architectures' builds installed
# together, is made once per build folder (build/systems/SUITE-deb-build-KEY, kept by
# tools/debian-system.sh) and each release builds in a fresh layer over it: KEY follows the
# Build-Depends, the script that installs them and the architectures.
debian=$PWD/build/release-debian
suites=()
declare -A suite_arches=()
for arch in "${DEBIAN_ARCH_NAMES[@]}"; do
  suite=$(arch_field "$arch" suite)
  [[ -n ${suite_arches[$suite]:-} ]] || suites+=("$suite")
  suite_arches[$suite]+="${suite_arches[$suite]:+ }$arch"
done
deb_pids=()
stop_deb_builds() { ((${#deb_pids[@]} == 0)) || kill "${deb_pids[@]}" 2>/dev/null || true; }
# in_each_system PHASE COMMAND...: COMMAND for every release side by side, each with the release
# and its architectures as its last words, its output into the file that out_of SUITE names and
# its log in build/release-logs/PHASE-SUITE.log; the first failure ends the caller with the log's
# end.
in_each_system() {
  local phase=$1 suite index
  shift
  deb_pids=()
  for suite in "${suites[@]}"; do
    # shellcheck disable=SC2086  # the architectures are words
    "$@" "$suite" ${suite_arches[$suite]} >"$(out_of "$suite")" 2>"$logs/$phase-$suite.log" &
    deb_pids+=($!)
  done
  for index in "${!suites[@]}"; do
    suite=${suites[$index]}
    wait "${deb_pids[$index]}" ||
      { tail -n 40 "$logs/$phase-$suite.log"; echo "(log: $logs/$phase-$suite.log)"; exit 1; }
  done
  deb_pids=()
}
build_key=$(cat debian/control build-scripts/debian/debian-package-build.sh | sha256sum)
build_system() {
  echo "$1-deb-build-$({ echo "$build_key"; echo "${suite_arches[$1]}"; } | sha256sum | cut -c1-16)"
}
deb_prepare() {
  exec bash tools/debian-system.sh --keep "$(build_system "$1")" "$1" \
    bash build-scripts/debian/debian-package-build.sh --prepare "${@:2}"
}
deb_build() {
  exec bash tools/debian-system.sh --system "$(build_system "$1")" "$1" \
    bash build-scripts/debian/debian-package-build.sh "${package_tests[@]}" "$PWD" "$SOURCE_DATE_EPOCH" "${@:2}"
}
debian_systems() {
  local suite unmade=""
  mkdir -p build/systems
  for suite in "${suites[@]}"; do [[ -d build/systems/$(build_system "$suite") ]] || unmade=1; done
  if [[ -n $unmade ]]; then
    # Those of other keys (and the tars of earlier scripts): a system being made is no run's.
    rm -rf --one-file-system build/systems/*-deb-build-*
    out_of() { echo /dev/null; }
    in_each_system deb-prepare deb_prepare
  fi
}
debian_packages() {
  debian_systems
  out_of() { echo "$debian/$1.tar"; }
  in_each_system deb deb_build
}
if [[ $mode == systems ]]; then
  # Their logs are the build folder's, beside them: no release is made, and none is removed.
  logs=$PWD/build/systems/package-systems-logs
  rm -rf "$logs"
  mkdir -p "$logs"
  trap 'stop_deb_builds; exit 143' TERM
  debian_systems
  echo "The minimal Debian systems of the package builds: $(for suite in "${suites[@]}"; do
    printf '%s (%s) ' "$(build_system "$suite")" "${suite_arches[$suite]}"; done)"
  exit 0
fi

need_packages "${DEMO_PACKAGES[@]}" "${WEB_PACKAGES[@]}" git g++-mingw-w64-x86-64-win32 zip

git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "release: needs a git checkout (the tarball holds the committed files)" >&2; exit 2; }
# The packages are built from the files on disk and the tarball from the commit: they must agree.
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "release: the checkout has uncommitted changes; commit them first:" >&2
  git status --short --untracked-files=no >&2
  exit 2
fi
version=$(project_version .)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

out=$PWD/build/release
logs=$PWD/build/release-logs
rm -rf "$out" "$logs"
mkdir -p "$out" "$logs"
echo "Release $version of $(git rev-parse --short HEAD) into $out (logs: $logs)"
step() { printf '  %-44s' "$1"; }
# Runs a step's command with its output in its log; on failure shows the log's end.
logged() {
  local log=$logs/$1.log
  shift
  "$@" >"$log" 2>&1 || { echo "FAILED"; tail -n 30 "$log" >&2; exit 1; }
}
done_with() { echo "$1 ($(stat -c %s "$out/$1") bytes)"; }

# The packages' version is debian/changelog's newest: the project's and a Debian revision.
debian_version=$(debian_version .)
deb_name() { echo "voronoi_${debian_version}_$1.deb"; }
dbgsym_name() { echo "voronoi-dbgsym_${debian_version}_$1.deb"; }
rm -rf "$debian"
mkdir -p "$debian"
# The package builds, mostly apt's and dpkg's work on the disk, run while the Windows zip and the
# page are compiled; their step follows those. Stopped, the release stops them.
(
  trap 'stop_deb_builds; exit 143' TERM
  debian_packages
) >"$logs/deb.out" 2>&1 &
debian_pid=$!
stop_debian() { [[ -z $debian_pid ]] || kill "$debian_pid" 2>/dev/null || true; }
trap stop_debian EXIT

step "Windows zip"
# Only what the files hold is built (a checkout whose test stages ran has the rest built too).
logged windows bash tools/package-windows.sh --program
zip=$(tail -n 1 "$logs/windows.log")
cp "$zip" "$out/"
done_with "$(basename "$zip")"

step "Page zip"
logged web bash build-scripts/build-web.sh --program
page=$(tail -n 1 "$logs/web.log")
web=voronoi-$version-web
stage=$PWD/build/release-web
rm -rf "$stage"
mkdir -p "$stage/$web"
cp "$page/index.html" "$page/index.js" "$page/index.wasm" "$stage/$web/"
web_files=(index.html index.js index.wasm README.txt)
sed "s/@VERSION@/$version/" packaging/web-readme.txt >"$stage/$web/README.txt"
if [[ -f LICENSE ]]; then
  cp LICENSE "$stage/$web/LICENSE"
  web_files+=(LICENSE)
fi
chmod 0755 "$stage/$web"
chmod 0644 "$stage/$web"/*
touch -d "@$SOURCE_DATE_EPOCH" "$stage/$web" "$stage/$web"/*
# zip -X stores the modification time alone, in the local (here UTC) time; the order is fixed.
(cd "$stage" && zip -q -X "$out/$web.zip" "$web/" "${web_files[@]/#/$web/}")
done_with "$web.zip"

step "Source tarball"
# git archive takes the commit's time for every entry and the owner root; gzip -n stores no name
# or time of its own.
git archive --format=tar "--prefix=voronoi-$version/" HEAD | gzip -9 -n >"$out/voronoi-$version.tar.gz"
done_with "voronoi-$version.tar.gz"

step "Debian packages, ${#DEBIAN_ARCH_NAMES[@]} architectures"
status=0
wait "$debian_pid" || status=$?
debian_pid=""
((status == 0)) || { echo "FAILED"; cat "$logs/deb.out" >&2; exit 1; }
for suite in "${suites[@]}"; do
  tar -C "$debian" -xf "$debian/$suite.tar"
  rm "$debian/$suite.tar"
done
sizes=()
for arch in "${DEBIAN_ARCH_NAMES[@]}"; do
  # Each build's log, for the checks that read it.
  mv "$debian/deb-$arch.log" "$logs/"
  cp "$debian/$(deb_name "$arch")" "$debian/$(dbgsym_name "$arch")" "$out/"
  sizes+=("$arch $(stat -c %s "$out/$(deb_name "$arch")")")
done
listing=$(printf '%s, ' "${sizes[@]}")
echo "$(deb_name ARCH) and its -dbgsym (bytes: ${listing%, })"

(cd "$out" && sha256sum -- *.deb *.zip *.tar.gz >SHA256SUMS)
echo "SHA256SUMS:"
sed 's/^/  /' "$out/SHA256SUMS"
