#!/usr/bin/env bash
# release.sh: makes every file a user downloads, in build/release/ (installing what it needs on
# Debian): the Debian packages for amd64 and arm64, the Windows zip, the page as a zip, the
# source tarball and SHA256SUMS over them. The version is the project's in CMakeLists.txt.
#
# Made from the committed sources alone, the files are the same bytes from any checkout of the
# same commit, wherever and whenever it is made: every time stamp is the commit's
# (SOURCE_DATE_EPOCH) but in the Windows zip, which tools/package-windows.sh stamps with the
# changelog's release date, owners are root, modes and file order are fixed, and the compressors
# store no names or times. Each step prints one line; the tools' output is in build/release-logs/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/deps.sh
source tools/lib/targets.sh

# What the caller's session would otherwise leak into the files: its umask into modes, its locale
# into sort orders and its zone into zip's local times.
umask 022
export LC_ALL=C.UTF-8 TZ=UTC
need_packages "${DEMO_PACKAGES[@]}" "${WEB_PACKAGES[@]}" git dpkg-dev g++-aarch64-linux-gnu \
  g++-mingw-w64-x86-64-win32 zip

git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "release: needs a git checkout (the tarball holds the committed files)" >&2; exit 2; }
# The packages are built from the files on disk and the tarball from the commit: they must agree.
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "release: the checkout has uncommitted changes; commit them first:" >&2
  git status --short --untracked-files=no >&2
  exit 2
fi
version=$(sed -n 's/^project(voronoi VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  { echo "release: no project(voronoi VERSION x.y.z) in CMakeLists.txt" >&2; exit 1; }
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

deb_name() { echo "voronoi_${version}-1_$1.deb"; }
# cpack leaves the package beside the build; the folder's older packages go first.
make_deb() {
  local build=$1 arch=$2
  rm -f "$build"/voronoi_*.deb
  (cd "$build" && cpack -G DEB)
  cp "$build/$(deb_name "$arch")" "$out/"
}

step "Debian package, amd64"
logged deb-amd64 cmake -S . -B build/package
logged deb-amd64-build cmake --build build/package --parallel "$(nproc)"
logged deb-amd64-pack make_deb build/package amd64
done_with "$(deb_name amd64)"

step "Debian package, arm64 (cross-built)"
# The same build as the arm64 test stage's.
logged deb-arm64-build bash build-scripts/cross-build.sh arm64 -DVORONOI_DIGEST_LEVELS=O2
logged deb-arm64-pack make_deb "$(target_project_dir arm64)" arm64
done_with "$(deb_name arm64)"

step "Windows zip"
logged windows bash tools/package-windows.sh
zip=$(tail -n 1 "$logs/windows.log")
cp "$zip" "$out/"
done_with "$(basename "$zip")"

step "Page zip"
logged web bash build-scripts/build-web.sh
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

(cd "$out" && sha256sum -- *.deb *.zip *.tar.gz >SHA256SUMS)
echo "SHA256SUMS:"
sed 's/^/  /' "$out/SHA256SUMS"
