#!/usr/bin/env bash
# installed_program_test.sh CHECK [QEMU]: one check of the voronoi that the Debian package voronoi
# installed in /usr/bin, run through the user-mode emulator QEMU when the package is of a foreign
# architecture. Used by installed_test.sh inside minimal Debian systems and by the source
# package's autopkgtests (debian/tests/control):
#   failing-start  with no video driver that can start, it prints one line, one of this system's
#                  SDL's own error texts in the program's format, and exits 1;
#   headless       under SDL's dummy video driver it draws frames, and SIGTERM ends it with 0.
set -euo pipefail
check=${1:?usage: installed_program_test.sh failing-start|headless [QEMU]}
qemu=${2:-}
# shellcheck source=../../tools/lib/harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/harness.sh"
arch=$(dpkg-query -W -f='${Architecture}' voronoi) || fail "the package voronoi is not installed"
run=(/usr/bin/voronoi)
if [[ $arch != "$(dpkg --print-architecture)" ]]; then
  [[ -n $qemu ]] || fail "an $arch package needs the emulator given"
  run=("$qemu" /usr/bin/voronoi)
fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'; }

failing_start() {
  local status=0 out prefix="Error in CSDL::Init : " message format libraries=() package file
  out=$(SDL_VIDEODRIVER=no-such-driver timeout 60 "${run[@]}") || status=$?
  [[ $status == 1 && $out == "$prefix"?* && $out != *$'\n'* ]] ||
    fail "status $status, output: $out"
  # The text after the program's prefix must be one of this SDL's own messages, with the driver's
  # name where the message takes it: looked up in the SDL libraries this system has (SDL2 itself,
  # or SDL3 under SDL2's names).
  message=${out#"$prefix"}
  format=${message//no-such-driver/%s}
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
}

headless() {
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
}

case $check in
  failing-start) echo "== failing start"; failing_start ;;
  headless) echo "== headless frames, then SIGTERM"; headless ;;
  *) fail "no check named $check" ;;
esac
