#!/usr/bin/env bash
# installed_test.sh DEB [QEMU]: run as root inside a fresh minimal Debian (tools/debian-system.sh),
# as on a user's machine. Installs the package with apt, which must bring SDL2 for the package's
# architecture by itself (a foreign architecture is added to this system's dpkg first), then runs
# the installed voronoi, through the user-mode emulator QEMU for a foreign package: its failing
# start prints one of that SDL's own error texts in the program's format and exits 1, and a
# headless run draws frames and ends with status 0 on SIGTERM.
set -euo pipefail
deb=$(realpath "$1")
qemu=${2:-}
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=harness.sh
source "$here/harness.sh"
export DEBIAN_FRONTEND=noninteractive
arch=$(dpkg-deb --field "$deb" Architecture)
native=$(dpkg --print-architecture)
run=(/usr/bin/voronoi)
if [[ $arch != "$native" ]]; then
  [[ -n $qemu ]] || fail "an $arch package on $native needs the emulator given"
  dpkg --add-architecture "$arch"
  run=("$qemu" /usr/bin/voronoi)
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

echo "== failing start"
status=0
out=$(SDL_VIDEODRIVER=no-such-driver timeout 60 "${run[@]}") || status=$?
prefix="Error in CSDL::Init : "
[[ $status == 1 && $out == "$prefix"?* && $out != *$'\n'* ]] ||
  fail "status $status, output: $out"
# The text after the program's prefix must be one of this SDL's own messages, with the driver's
# name where the message takes it: looked up in the SDL libraries this system has (SDL2 itself,
# or SDL3 under SDL2's names).
message=${out#"$prefix"}
format=${message//no-such-driver/%s}
libraries=()
for package in "libsdl2-2.0-0:$arch" "libsdl3-0:$arch"; do
  installed "$package" || continue
  while read -r file; do
    [[ -f $file && $file == *.so.* ]] && libraries+=("$file")
  done < <(dpkg -L "$package")
done
((${#libraries[@]})) || fail "no SDL library files found"
grep -qaF -e "$format" "${libraries[@]}" ||
  fail "'$format' is not among the messages of ${libraries[*]}"
echo "status 1: $out (SDL's \"$format\")"

echo "== headless frames, then SIGTERM"
# timeout passes SIGTERM on (through qemu) to the program, where SDL turns it into a quit request.
(cd "$work" && SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software SDL_VIDEO_DUMMY_SAVE_FRAMES=1 \
  exec timeout 120 "${run[@]}" >out 2>err) &
demo_pid=$!
frames() { find "$work" -maxdepth 1 -name '*.bmp' | wc -l; }
for _ in $(seq 300); do (($(frames) >= 5)) && break; sleep 0.1; done
(($(frames) >= 5)) || fail "fewer than five frames in 30 s: $(cat "$work/out" "$work/err")"
kill -0 "$demo_pid" 2>/dev/null || fail "the program ended by itself"
kill -TERM "$demo_pid"
expect_exit "SIGTERM" 30
echo "$(frames) frames, then status 0"
echo "PASS"
