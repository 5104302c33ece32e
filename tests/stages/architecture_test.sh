#!/usr/bin/env bash
# A Debian architecture's build under qemu's user-mode emulation: the program fails and runs as on
# the machine's own CPU, and its pixel digest equals the native one. binfmt is not relied on: qemu
# is called by name, with SYSROOT (Debian's own SDL2 and C libraries of the architecture,
# build-scripts/debian-sysroot.sh) as the program's root.
# Usage: architecture_test.sh ARCH BUILD NATIVE_DIGEST SYSROOT
# A saved frame is compared with the frame of that number that the build's own frame_match
# computes, with that C library's rand(). The digest is the shorter one (growth_digest --short):
# the first layout alone, its digested frames up to the first in which every pixel is claimed,
# the far corners included (frame 250), where every later frame only repeats it; the truncated
# circles and the lower index's precedence show in every one of them. The native build computes
# the same shorter digest. The full run, 1,600 frames of two layouts, would take minutes under
# emulation (armel's soft floating point, i386's x87); natively, and under Wine and node, it runs
# whole.
set -euo pipefail
arch=$1
build=$(realpath "$2")
native_digest=$(realpath "$3")
sysroot=$(realpath "$4")
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=../../tools/lib/targets.sh
source "$here/../../tools/lib/targets.sh"
qemu=("$(arch_field "$arch" qemu)" -L "$sysroot")
# shellcheck source=../../tools/lib/harness.sh
source "$here/../../tools/lib/harness.sh"
# shellcheck source=../support/frames.sh
source "$here/../support/frames.sh"
frame_match=$build/frame_match
# The program asks for its architecture's loader, which only that architecture's sysroot has;
# qemu itself refuses a program of another CPU.
interpreter=$(file -b "$build/voronoi" | sed -n 's/.*interpreter \([^,]*\),.*/\1/p')
[[ -n $interpreter && -e $sysroot$interpreter ]] ||
  fail "$build/voronoi: its loader '$interpreter' is not in $sysroot ($(file -b "$build/voronoi"))"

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
for _ in $(seq 600); do (($(frames) >= 5)) && break; demo_running; sleep 0.1; done
(($(frames) >= 5)) || fail "fewer than five frames in 60 s: $(cat "$work/out" "$work/err")"
kill -TERM "$demo_pid"
expect_exit "SIGTERM" 30
[[ ! -s $work/err ]] || fail "output on stderr after SIGTERM: $(cat "$work/err")"
echo "$(frames) frames, then no output"
# The dummy driver numbers the frames it saves from 1, one for each present.
saved=$(find "$work" -name 'SDL_window*-00000005.bmp' -print -quit)
[[ -n $saved ]] || fail "no fifth frame saved"
compare_frame_range "the fifth saved frame" "$saved" 5 5 "${qemu[@]}"

echo "== pixel digest against the native build, to the frame where every pixel is claimed"
# Each entry a command line with every word quoted (same_output.cmake): the paths may hold spaces.
launcher=$(printf '"%s" ' "${qemu[@]}")
cmake "-DPROGRAMS=\"$native_digest\" --short;$launcher\"$build/growth_digest_O2\" --short" \
  -P "$here/../build-checks/same_output.cmake"
echo "PASS"
