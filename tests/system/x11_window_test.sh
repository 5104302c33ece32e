#!/usr/bin/env bash
# The demo in a real window on a real X server (Xvfb), with SDL's own choice of renderer.
# Usage: x11_window_test.sh VORONOI X11_WINDOW_HELPER [--sanitized]
# --sanitized: the demo is built with AddressSanitizer, whose allocator keeps freed blocks in
# quarantine and pools of its own, so its resident size is printed but not checked.
set -euo pipefail
# Its own X server, on no display of the machine's (isolated.sh).
[[ -n ${VORONOI_ISOLATED:-} ]] || exec bash "$(dirname "${BASH_SOURCE[0]}")/isolated.sh" bash "${BASH_SOURCE[0]}" "$@"
voronoi=$1
helper=$2
sanitized=${3:-}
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

echo "== key burst, then close request"
start_demo
sleep 0.5
keys=()
for _ in $(seq 150); do keys+=(q); done
xdotool windowfocus --sync "$window" key --delay 0 "${keys[@]}" \
  || fail "xdotool could not type into the window"
kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended on ordinary input"
"$helper" close "$window"
expect_exit "close request after the key burst" 120
# Keys stay queued: each press is a key down, a text input and a key up, so at one event per
# 50 ms frame the 450 events hold the close request back for well over ten seconds; a pump that
# drained the queue would quit at once.
awk -v t="$took" 'BEGIN { exit !(t > 10) }' || fail "the queue was drained faster than one event per frame"

# Resident size in kB of the demo under timeout.
resident() { awk '/^VmRSS:/ {print $2}' "/proc/$(tr -d ' ' <"/proc/$demo_pid/task/$demo_pid/children")/status"; }

echo "== pointer floods, then close request"
motions=100000
start_demo
sleep 1
sizes=("$(resident)")
# Two floods: Xlib keeps the blocks of its own event queue for reuse, so the first grows the demo
# by what X delivered between two frames (13 to 43 MB measured, with the load), and the second by
# up to 3 MB more when more arrive at once. Holding a flood's 100,000 events, in SDL's queue
# (64 bytes or more each) and Xlib's (192 or more), would cost 25 MB or more each time.
for round in 1 2; do
  "$helper" flood "$window" "$motions" || fail "pointer flood $round could not be sent"
  sleep 1  # some twenty frames, each of which reads all that X has delivered
  sizes+=("$(resident)")
done
kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended on pointer motion"
"$helper" close "$window"
# Motion is not queued, so the close request is next in line: a few frames, not 200,000.
expect_exit "close request after $((2 * motions)) motions" 2
echo "resident size ${sizes[0]} kB before the floods, ${sizes[1]} kB after one, ${sizes[2]} kB after two"
if [[ $sanitized != --sanitized ]]; then
  ((sizes[2] - sizes[1] < 8192)) || fail "the second flood grew the demo by $((sizes[2] - sizes[1])) kB"
fi
echo "PASS"
