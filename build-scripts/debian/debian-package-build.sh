#!/usr/bin/env bash
# debian-package-build.sh PATH EPOCH ARCH...: run by tools/release.sh as root inside a fresh
# minimal Debian system (tools/debian-system.sh) of the release the architectures are built for,
# with the project as the working directory. Builds the binary packages of debian/ for each ARCH
# with dpkg-buildpackage, side by side: natively for the system's own architecture, otherwise
# cross-built with Debian's cross toolchain and the Build-Depends of ARCH through multiarch, which
# is added to this system alone. Each build runs from a copy of the project of its own at PATH,
# the checkout's own path (a mount namespace of its own puts it there), so that a checkout
# anywhere builds as a user's dpkg-buildpackage there would; SOURCE_DATE_EPOCH is EPOCH and every
# file of the copy carries that time. The tools' output goes to standard error; standard output
# carries a tar of each build's .changes, .buildinfo and packages with their debug symbols, and
# its log (deb-ARCH.log).
# debian-package-build.sh --prepare ARCH...: installs what the builds for every ARCH need, all in
# the one system, which its caller keeps (tools/debian-system.sh --keep): a system the builds
# later run in (tools/debian-system.sh --system) finds everything installed, and installs nothing
# again. A build's packages are the same bytes as from a system with only its own
# architecture's packages: each build's compiler, SDL and tools are its architecture's alone.
# debian-package-build.sh --without-tests PATH EPOCH ARCH...: the builds as above, but the native
# build runs no test (nocheck): for a build of a commit whose tests a build before it ran. The
# packages are the same bytes either way.
set -euo pipefail
exec 3>&1 1>&2
prepare="" without_tests=""
[[ $1 != --prepare ]] || { prepare=1; shift; }
[[ $1 != --without-tests ]] || { without_tests=1; shift; }
export DEBIAN_FRONTEND=noninteractive
umask 022
apt_install() { apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "$@"; }
native=$(dpkg --print-architecture)
# cross_options ARCH: apt-get build-dep's options for ARCH's build (none for the native one).
cross_options() {
  # Its tests are built for another machine: the build runs none (as Debian's cross builds).
  [[ $1 == "$native" ]] || echo "--host-architecture $1 --build-profiles nocheck"
}

if [[ -n $prepare ]]; then
  (($#)) || { echo "debian-package-build: no architecture given" >&2; exit 2; }
  for arch in "$@"; do [[ $arch == "$native" ]] || dpkg --add-architecture "$arch"; done
  # The system is thrown away unless it is whole, kept at the end: dpkg need not sync each file it
  # unpacks.
  unsafe_io=(-o DPkg::Options::=--force-unsafe-io)
  apt-get update -q
  toolchains=(build-essential)
  for arch in "$@"; do [[ $arch == "$native" ]] || toolchains+=("crossbuild-essential-$arch"); done
  apt_install "${unsafe_io[@]}" "${toolchains[@]}"
  for arch in "$@"; do
    # shellcheck disable=SC2046  # the options are words
    apt-get build-dep -y -q --no-install-recommends "${unsafe_io[@]}" $(cross_options "$arch") /work/project
  done
  # The builds install nothing: apt's lists and downloads go, and the system is that much smaller.
  apt-get clean
  rm -rf /var/lib/apt/lists/*
  exit 0
fi
path=$1 epoch=$2
shift 2
(($#)) || { echo "debian-package-build: no architecture given" >&2; exit 2; }
export SOURCE_DATE_EPOCH=$epoch
# A checkout that is itself a minimal system's copy (a release made inside one) is there already.
[[ $path == /* && $path != /work/project/* ]] ||
  { echo "debian-package-build: cannot build at $path" >&2; exit 2; }
mkdir -p "$path"
out=$(dirname "$path")
version=$(dpkg-parsechangelog -l /work/project/debian/changelog -S Version)

# build ARCH: one build, in a mount namespace where its own copy is at PATH; its packages land
# beside PATH, each named with its architecture.
build() {
  local arch=$1 copy=/work/copy-$1 host=""
  cp -a /work/project "$copy"
  find "$copy" -exec touch -h -d "@$epoch" {} +
  if [[ $arch != "$native" ]]; then
    host=$arch
    export DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck
  elif [[ -n $without_tests ]]; then
    # The option alone: the Build-Depends, and so the build's tools, stay those of a build with tests.
    export DEB_BUILD_OPTIONS=nocheck
  fi
  # dpkg-buildpackage checks the Build-Depends itself: the prepared system has them. (unshare
  # makes every mount of the new namespace private.)
  # shellcheck disable=SC2016  # expanded by the inner shell
  unshare --mount bash -c 'set -e
    mount --bind "$1" "$2"
    cd "$2"
    exec dpkg-buildpackage -us -uc -b ${3:+--host-arch "$3"}' build "$copy" "$path" "$host"
}
pids=()
for arch in "$@"; do
  build "$arch" >"/work/deb-$arch.log" 2>&1 &
  pids+=($!)
done
failed=()
for index in "${!pids[@]}"; do
  wait "${pids[$index]}" || failed+=("${*:index+1:1}")
done
for arch in "${failed[@]}"; do
  tail -n 30 "/work/deb-$arch.log"
  echo "debian-package-build: the $arch build failed (above, its log's end)"
done
((${#failed[@]} == 0)) || exit 1
files=() logs=()
for arch in "$@"; do
  files+=("voronoi_${version}_$arch.changes" "voronoi_${version}_$arch.buildinfo" \
    "voronoi_${version}_$arch.deb" "voronoi-dbgsym_${version}_$arch.deb")
  logs+=("deb-$arch.log")
done
tar -cf - -C "$out" "${files[@]}" -C /work "${logs[@]}" >&3
