#!/usr/bin/env bash
# debian-package-build.sh ARCH PATH EPOCH: run by tools/release.sh as root inside a fresh minimal
# Debian 12 (tools/debian-system.sh), the oldest release the project supports, with the project as
# the working directory. Builds the binary packages of debian/ for ARCH with dpkg-buildpackage:
# natively for the system's own architecture, otherwise cross-built with Debian's cross toolchain
# and the Build-Depends of ARCH through multiarch, which is added to this system alone. The
# build runs from a copy of the project at PATH, the checkout's own path, so that a checkout
# anywhere builds as a user's dpkg-buildpackage there would; SOURCE_DATE_EPOCH is EPOCH and every
# file of the copy carries that time. The tools' output goes to standard error; standard output
# carries a tar of the .changes, the .buildinfo and the packages with their debug symbols.
# debian-package-build.sh --prepare ARCH: installs what the build for ARCH needs, as above, and
# writes a tar of the whole system to standard output instead: a system the build later runs in
# (tools/debian-system.sh --system) finds everything installed, and installs nothing again.
# debian-package-build.sh --without-tests ARCH PATH EPOCH: the build as above, but the native
# build runs no test (nocheck): for a build of a commit whose tests a build before it ran. The
# packages are the same bytes either way.
set -euo pipefail
exec 3>&1 1>&2
prepare="" without_tests=""
[[ $1 != --prepare ]] || { prepare=1; shift; }
[[ $1 != --without-tests ]] || { without_tests=1; shift; }
arch=$1
export DEBIAN_FRONTEND=noninteractive
umask 022
apt_install() { apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "$@"; }
native=$(dpkg --print-architecture)
cross=()
if [[ $arch != "$native" ]]; then
  dpkg --add-architecture "$arch"
  # Its tests are built for another machine: the build runs none (as Debian's cross builds).
  cross=(--host-architecture "$arch" --build-profiles nocheck)
  export DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck
elif [[ -n $without_tests ]]; then
  # The option alone: the Build-Depends, and so the build's tools, stay those of a build with tests.
  export DEB_BUILD_OPTIONS=nocheck
fi
apt-get update -q
apt_install build-essential
[[ $arch == "$native" ]] || apt_install "crossbuild-essential-$arch"
if [[ -n $prepare ]]; then
  apt-get build-dep -y -q "${cross[@]}" /work/project
  apt-get clean
  # The root and nothing mounted below it (/dev, /proc, /sys), nor the project's copy.
  tar -C / --one-file-system --exclude=./work -cf - . >&3
  exit 0
fi
path=$2 epoch=$3
export SOURCE_DATE_EPOCH=$epoch

# A checkout that is itself a minimal system's copy (a release made inside one) is there already.
[[ $path == /* && $path != /work/project/* ]] ||
  { echo "debian-package-build: cannot build at $path" >&2; exit 2; }
if [[ $path != /work/project ]]; then
  mkdir -p "$(dirname "$path")"
  cp -a /work/project "$path"
fi
find "$path" -exec touch -h -d "@$epoch" {} +
cd "$path"
apt-get build-dep -y -q "${cross[@]}" ./
dpkg-buildpackage -us -uc -b ${cross[@]:+--host-arch "$arch"}
cd ..
version=$(dpkg-parsechangelog -l "$path/debian/changelog" -S Version)
tar -cf - "voronoi_${version}_$arch.changes" "voronoi_${version}_$arch.buildinfo" \
  "voronoi_${version}_$arch.deb" "voronoi-dbgsym_${version}_$arch.deb" >&3
