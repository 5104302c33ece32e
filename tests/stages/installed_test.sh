#!/usr/bin/env bash
# installed_test.sh DEB [QEMU]: run as root inside a fresh minimal Debian (tools/debian-system.sh),
# as on a user's machine. Installs the package with apt, which must bring SDL2 for the package's
# architecture by itself (a foreign architecture is added to this system's dpkg first), then runs
# the installed voronoi, through the user-mode emulator QEMU for a foreign package, as the source
# package's autopkgtests do (installed_program_test.sh): its failing start prints one of that
# SDL's own error texts in the program's format and exits 1, and a headless run draws frames and
# ends with status 0 on SIGTERM.
set -euo pipefail
deb=$(realpath "$1")
qemu=${2:-}
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=../../tools/lib/harness.sh
source "$here/../../tools/lib/harness.sh"
export DEBIAN_FRONTEND=noninteractive
arch=$(dpkg-deb --field "$deb" Architecture)
native=$(dpkg --print-architecture)
if [[ $arch != "$native" ]]; then
  [[ -n $qemu ]] || fail "an $arch package on $native needs the emulator given"
  dpkg --add-architecture "$arch"
fi
installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == 'install ok installed' ]]; }

echo "== apt-get install $(basename "$deb") on Debian $(cat /etc/debian_version) ($native)"
apt-get update -q >"$work/apt.log" 2>&1 || fail "apt-get update: $(tail -n 20 "$work/apt.log")"
! installed "libsdl2-2.0-0:$arch" || fail "SDL2 is installed before the package"
apt-get install -y -q --no-install-recommends "$deb" >>"$work/apt.log" 2>&1 ||
  fail "apt-get install: $(tail -n 20 "$work/apt.log")"
installed "voronoi:$arch" || fail "voronoi:$arch is not installed"
installed "libsdl2-2.0-0:$arch" || fail "apt did not bring libsdl2-2.0-0:$arch"
dpkg-query -W -f='${Package}:${Architecture} ${Version} (${source:Package})\n' voronoi "libsdl2-2.0-0:$arch"

bash "$here/installed_program_test.sh" failing-start ${qemu:+"$qemu"}
bash "$here/installed_program_test.sh" headless ${qemu:+"$qemu"}
echo "PASS"
