#!/usr/bin/env bash
# Builds the .deb and checks it with lintian and desktop-file-validate.
# With --fresh, meant for a scratch Debian system as root, it then removes SDL2, installs the
# package with apt-get (which must bring SDL2 back by itself) and runs the installed voronoi in a
# real window under Xvfb through the real-window test. On a bare Debian 12:
#   bash tools/debian-system.sh bookworm bash tools/package-check.sh --fresh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/deps.sh
fresh=false
[[ ${1:-} == --fresh ]] && fresh=true
need_packages dpkg-dev desktop-file-utils
# lintian alone brings a large set of Perl modules and tools: say so before the wait.
if [[ $(dpkg-query -W -f='${Status}' lintian 2>/dev/null) != 'install ok installed' ]]; then
  have_package_lists || true
  count=$(apt-get -s -q install --no-install-recommends lintian 2>/dev/null | grep -c '^Inst ' || true)
  echo "lintian checks the package: installing it and what it needs, ${count:-?} packages in all, once"
  need_packages lintian
fi

# Each step prints one line; the tools' output goes to the log, shown when a step fails.
log=$PWD/build/package-check.log
mkdir -p build
: >"$log"
step() {
  local what=$1
  shift
  printf '%-28s' "$what"
  "$@" >>"$log" 2>&1 || { echo "FAILED"; tail -n 40 "$log" >&2; echo "(full log: $log)" >&2; exit 1; }
  echo "ok"
}
# The package as the release builds it: dpkg-buildpackage in a minimal Debian 12, as root.
pack() {
  rm -rf build/package && mkdir -p build/package &&
    bash tools/debian-system.sh bookworm bash build-scripts/debian-package-build.sh "$(dpkg --print-architecture)" \
      "$PWD" "${SOURCE_DATE_EPOCH:-$(date +%s)}" >build/package/packages.tar &&
    tar -C build/package -xf build/package/packages.tar
}
echo "Building and checking the package (log: $log)"
step "dpkg-buildpackage" pack
deb=$(ls build/package/voronoi_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Section Depends
step "lintian (errors fail)" lintian --tag-display-limit 0 --fail-on error "$deb"
# Warnings and notes do not fail the check, but they are worth reading.
grep -E '^[WIN]: ' "$log" || true
step "desktop-file-validate" desktop-file-validate packaging/voronoi.desktop

$fresh || exit 0
[[ $(id -u) == 0 ]] || { echo "--fresh needs root on a scratch system" >&2; exit 1; }
echo "== install on a system without SDL2"
export DEBIAN_FRONTEND=noninteractive
apt-get purge -y -q libsdl2-dev libsdl2-2.0-0 >/dev/null
[[ $(dpkg-query -W -f='${Status}' libsdl2-2.0-0 2>/dev/null) != *'install ok installed'* ]] ||
  { echo "SDL2 is still installed" >&2; exit 1; }
apt-get install -y -q --no-install-recommends "./$deb"
dpkg-query -W -f='${Package} ${Version} ${Status}\n' voronoi libsdl2-2.0-0
command -v voronoi

echo "== the installed voronoi in a real window"
test_build_packages
# The helper's build configures the whole project, which needs SDL2's development files again.
need_packages "${DEMO_PACKAGES[@]}" "${TEST_BUILD_PACKAGES[@]}" xvfb libgl1-mesa-dri x11-utils xdotool iproute2
cmake -S . -B build/package-test -DVORONOI_BUILD_TESTS=ON >/dev/null
cmake --build build/package-test --target x11_window --parallel "$(nproc)" >/dev/null
timeout 300 bash tests/platforms/x11_window_test.sh "$(command -v voronoi)" build/package-test/x11_window
