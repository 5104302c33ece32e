#!/usr/bin/env bash
# The arm64 build under qemu's user-mode emulation: the program fails and runs as on x86-64, and
# its pixel digest equals the native one. binfmt is not relied on: qemu is called by name, with
# SYSROOT (Debian's arm64 SDL2 and C libraries, build-scripts/arm64-sysroot.sh) as the program's root.
# Usage: arm64_test.sh ARM64_BUILD NATIVE_DIGEST SYSROOT
# A saved frame is compared with the frame of that number that the arm64 build's own frame_match
# computes, with that C library's rand().
set -euo pipefail
build=$(realpath "$1")
native_digest=$(realpath "$2")
sysroot=$(realpath "$3")
here=$(dirname "${BASH_SOURCE[0]}")
qemu=(qemu-aarch64 -L "$sysroot")
# shellcheck source=../../tools/lib/harness.sh
source "$here/../../tools/lib/harness.sh"
# shellcheck source=../support/frames.sh
source "$here/../support/frames.sh"
frame_match=$build/frame_match
[[ $(file -b "$build/voronoi") == *'ARM aarch64'* ]] || fail "$build/voronoi is not an arm64 program"

echo "== failing start"
status=0
out=$(SDL_VIDEODRIVER=no-such-driver timeout 60 "${qemu[@]}" "$build/voronoi") || status=$?
[[ $status == 1 && $out == "Error in CSDL::Init : no-such-driver not available" ]] ||
  fail "status $status, output: $out"
echo "status 1: $out"

echo "== headless frames, then SIGTERM"
# timeout passes SIGTERM on, through qemu, to the program, where SDL turns it into a quit request.
clock_start
(cd "$work" && SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software SDL_VIDEO_DUMMY_SAVE_FRAMES=1 \
  exec timeout 120 "${qemu[@]}" "$build/voronoi" >out 2>err) &
demo_pid=$!
# Under any window number: SDL picks it, and SDL 3 under SDL2's names (Debian testing) gives 2.
frames() { find "$work" -name 'SDL_window*-*.bmp' | wc -l; }
for _ in $(seq 300); do (($(frames) >= 5)) && break; sleep 0.1; done
(($(frames) >= 5)) || fail "fewer than five frames in 30 s: $(cat "$work/out" "$work/err")"
kill -TERM "$demo_pid"
expect_exit "SIGTERM" 30
[[ ! -s $work/err ]] || fail "output on stderr after SIGTERM: $(cat "$work/err")"
echo "$(frames) frames, then no output"
# The dummy driver numbers the frames it saves from 1, one for each present.
saved=$(find "$work" -name 'SDL_window*-00000005.bmp' -print -quit)
[[ -n $saved ]] || fail "no fifth frame saved"
compare_frame_range "the fifth saved frame" "$saved" 5 5 "${qemu[@]}"

echo "== pixel digest against the native build (about a minute under qemu)"
# Each entry a command line with every word quoted (same_output.cmake): the paths may hold spaces.
launcher=$(printf '"%s" ' "${qemu[@]}")
cmake "-DPROGRAMS=\"$native_digest\";$launcher\"$build/growth_digest_O2\"" -P "$here/../build-checks/same_output.cmake"
echo "PASS"
