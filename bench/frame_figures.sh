#!/usr/bin/env bash
# frame_figures.sh BUILD_DIR [SECONDS]: the demo's frame period and CPU time per frame in a real
# window under Xvfb with SDL's own choice of renderer, over SECONDS (default 10) of running. It
# runs the program linked with the SDL call recorder (BUILD_DIR/voronoi_traced), whose record
# gives the number of frames presented; the recorder only appends to a list in memory, so the
# frames cost what the plain program's do. Prints one line of figures.
set -euo pipefail
# Its own X server, on no display of the machine's (isolated.sh).
[[ -n ${VORONOI_ISOLATED:-} ]] || exec bash "$(dirname "${BASH_SOURCE[0]}")/../tools/lib/isolated.sh" bash "${BASH_SOURCE[0]}" "$@"
build=$(realpath "$1")
seconds=${2:-10}
# shellcheck source=../tools/lib/harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tools/lib/harness.sh"
start_xvfb
unset SDL_VIDEODRIVER SDL_RENDER_DRIVER WAYLAND_DISPLAY

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

VORONOI_SDL_TRACE=$work/trace timeout 300 "$build/voronoi_traced" >"$work/out" 2>"$work/err" &
demo_pid=$!  # timeout's
shown_x_window 30 || fail "no window titled Voronoi: $(cat "$work/out" "$work/err")"
find_demo
shown=$(date +%s.%N)
ticks_shown=$(cpu_ticks "$demo")
sleep "$seconds"
ticks_end=$(cpu_ticks "$demo")
kill -TERM "$demo"
ended=$(date +%s.%N)
expect_exit "SIGTERM" 5 >/dev/null
# The frame that takes the quit request is finished too; frames before the window showed are few.
frames=$(grep -c '^SDL_RenderPresent' "$work/trace")
awk -v f="$frames" -v a="$shown" -v b="$ended" -v t0="$ticks_shown" -v t1="$ticks_end" \
  -v hz="$(getconf CLK_TCK)" 'BEGIN {
    printf "%d frames in %.1f s under Xvfb: frame period %.1f ms, CPU %.2f ms per frame\n",
      f, b - a, 1000 * (b - a) / f, 1000 * (t1 - t0) / hz / f }'
