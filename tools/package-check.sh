#!/usr/bin/env bash
# Builds the .deb and checks it with lintian and desktop-file-validate. The installed package is
# tested by the test command's release stage, in fresh minimal Debian 12, 13 and testing systems
# (apt brings SDL2 by itself), and by its autopkgtests in the debian stage.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/deps.sh
source tools/lib/lintian.sh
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
    bash tools/debian-system.sh bookworm bash build-scripts/debian/debian-package-build.sh "$(dpkg --print-architecture)" \
      "$PWD" "${SOURCE_DATE_EPOCH:-$(date +%s)}" >build/package/packages.tar &&
    tar -C build/package -xf build/package/packages.tar
}
echo "Building and checking the package (log: $log)"
step "dpkg-buildpackage" pack
deb=$(ls build/package/voronoi_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Section Depends
step "lintian --pedantic" lintian_gate "$deb"
step "desktop-file-validate" desktop-file-validate packaging/voronoi.desktop

