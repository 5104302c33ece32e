#!/usr/bin/env bash
# The arm64 build under qemu's user-mode emulation: the program fails and runs as on x86-64, and
# its pixel digest equals the native one. binfmt is not relied on: qemu is called by name.
# Usage: arm64_test.sh ARM64_BUILD NATIVE_DIGEST
set -euo pipefail
build=$(realpath "$1")
native_digest=$(realpath "$2")
here=$(dirname "${BASH_SOURCE[0]}")
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
work=$(mktemp -d)
pid=""
cleanup() {
  set +e
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
file -b "$build/voronoi" | grep -q 'ARM aarch64' || fail "$build/voronoi is not an arm64 program"

echo "== failing start"
status=0
out=$(SDL_VIDEODRIVER=no-such-driver timeout 60 "${qemu[@]}" "$build/voronoi") || status=$?
[[ $status == 1 && $out == "Error in CSDL::Init : no-such-driver not available" ]] ||
  fail "status $status, output: $out"
echo "status 1: $out"

echo "== headless frames, then SIGTERM"
# timeout passes SIGTERM on, through qemu, to the program, where SDL turns it into a quit request.
(cd "$work" && SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software SDL_VIDEO_DUMMY_SAVE_FRAMES=1 \
  exec timeout 120 "${qemu[@]}" "$build/voronoi" >out 2>&1) &
pid=$!
frames() { find "$work" -name 'SDL_window1-*.bmp' | wc -l; }
for _ in $(seq 300); do (($(frames) >= 5)) && break; sleep 0.1; done
(($(frames) >= 5)) || fail "fewer than five frames in 30 s: $(cat "$work/out")"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[[ $status == 0 && ! -s $work/out ]] || fail "status $status after SIGTERM, output: $(cat "$work/out")"
echo "$(frames) frames, then status 0 with no output"

echo "== pixel digest against the native build (about a minute under qemu)"
cmake "-DPROGRAMS=$native_digest;${qemu[*]} $build/growth_digest_O2" -P "$here/same_output.cmake"
echo "PASS"
