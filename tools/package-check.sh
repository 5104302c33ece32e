#!/usr/bin/env bash
# Builds the .deb and checks it with lintian and desktop-file-validate.
# With --fresh, meant for a scratch Debian system as root, it then removes SDL2, installs the
# package with apt-get (which must bring SDL2 back by itself) and runs the installed voronoi in a
# real window under Xvfb through the real-window test. On a bare Debian 12:
#   ../shared/tools/bare-debian bash tools/package-check.sh --fresh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/deps.sh
fresh=false
[[ ${1:-} == --fresh ]] && fresh=true
need_packages "${DEMO_PACKAGES[@]}" dpkg-dev lintian desktop-file-utils

cmake -S . -B build/package >/dev/null
cmake --build build/package --parallel "$(nproc)" >/dev/null
rm -f build/package/voronoi_*.deb
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls build/package/voronoi_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Section Depends
echo "== lintian (errors fail)"
lintian --tag-display-limit 0 --fail-on error "$deb"
echo "== desktop-file-validate"
desktop-file-validate packaging/voronoi.desktop

$fresh || exit 0
[[ $(id -u) == 0 ]] || { echo "--fresh needs root on a scratch system" >&2; exit 1; }
echo "== install on a system without SDL2"
export DEBIAN_FRONTEND=noninteractive
apt-get purge -y -q libsdl2-dev libsdl2-2.0-0 >/dev/null
! dpkg-query -W -f='${Status}' libsdl2-2.0-0 2>/dev/null | grep -q 'install ok installed' ||
  { echo "SDL2 is still installed" >&2; exit 1; }
apt-get install -y -q --no-install-recommends "./$deb"
dpkg-query -W -f='${Package} ${Version} ${Status}\n' voronoi libsdl2-2.0-0
command -v voronoi

echo "== the installed voronoi in a real window"
test_build_packages
need_packages "${TEST_BUILD_PACKAGES[@]}" xvfb libgl1-mesa-dri x11-utils xdotool
cmake -S . -B build/package-test -DVORONOI_BUILD_TESTS=ON >/dev/null
cmake --build build/package-test --target x11_window --parallel "$(nproc)" >/dev/null
timeout 300 bash tests/system/x11_window_test.sh "$(command -v voronoi)" build/package-test/x11_window
