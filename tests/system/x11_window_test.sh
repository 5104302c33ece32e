#!/usr/bin/env bash
# The demo in a real window on a real X server (Xvfb), with SDL's own choice of renderer.
# Usage: x11_window_test.sh VORONOI X11_WINDOW_HELPER
set -euo pipefail
voronoi=$1
helper=$2
# shellcheck source=harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

start_xvfb
unset SDL_VIDEODRIVER SDL_RENDER_DRIVER WAYLAND_DISPLAY

# Starts the demo and waits for its window to be shown for good; sets demo_pid and window.
start_demo() {
  timeout 300 "$voronoi" >"$work/out" 2>"$work/err" &
  demo_pid=$!  # timeout's, which ends with the demo and passes on its exit status
  window=$(shown_x_window) ||
    fail "no window titled Voronoi: $(cat "$work/out" "$work/err"); Xvfb: $(cat "$work/xvfb.log")"
}

echo "== window, screenshot and close request"
start_demo
xwininfo -id "$window" | grep -q 'Width: 640' || fail "window is not 640 wide"
xwininfo -id "$window" | grep -q 'Height: 480' || fail "window is not 480 high"
# SDL chose a GL renderer (Mesa's software OpenGL counts as accelerated).
demo=$(tr -d ' ' <"/proc/$demo_pid/task/$demo_pid/children")  # the demo under timeout
grep -q -E 'libGLX?|_dri\.so' "/proc/$demo/maps" || fail "no OpenGL renderer in use"
sleep 1.5  # some thirty frames: the regions have started to grow
"$helper" check "$window" 20 || fail "the window does not show the demo's twenty seeds"
"$helper" close "$window"
expect_exit "close request" 2

echo "== input burst, then close request"
start_demo
sleep 0.5
keys=()
for _ in $(seq 150); do keys+=(q); done
xdotool windowfocus --sync "$window" key --delay 0 "${keys[@]}" \
  || fail "xdotool could not type into the window"
for i in $(seq 150); do xdotool mousemove --window "$window" $((i * 4)) $((i * 3)); done
kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended on ordinary input"
"$helper" close "$window"
expect_exit "close request after the burst" 120
# At one event per 50 ms frame, 450 or more queued events hold the close request back for
# well over ten seconds; a pump that drained the queue would quit at once.
awk -v t="$took" 'BEGIN { exit !(t > 10) }' || fail "the queue was drained faster than one event per frame"
echo "PASS"
