#!/usr/bin/env bash
# The demo in a real window on a real X server (Xvfb), with SDL's own choice of renderer.
# Usage: x11_window_test.sh VORONOI X11_WINDOW_HELPER [--sanitized]
# The screenshot is compared with the program's own frames by frame_match, beside the helper.
# With VORONOI_TEST_CLOCK set (frames.sh) only the first part runs, on that second's seeds.
# --sanitized: the demo is built with AddressSanitizer, whose allocator keeps freed blocks in
# quarantine and pools of its own, so its resident size is printed but not checked.
set -euo pipefail
# Its own X server, on no display of the machine's (isolated.sh).
[[ -n ${VORONOI_ISOLATED:-} ]] || exec bash "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/isolated.sh" bash "${BASH_SOURCE[0]}" "$@"
voronoi=$1
helper=$2
sanitized=${3:-}
# shellcheck source=../../tools/lib/harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/harness.sh"
# shellcheck source=../support/frames.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/frames.sh"
frame_match=$(dirname "$helper")/frame_match

start_xvfb
unset SDL_VIDEODRIVER SDL_RENDER_DRIVER WAYLAND_DISPLAY
notes=()  # what each part measured, for the closing lines

# Starts the demo and waits for its window to be shown for good; sets demo_pid, demo (the demo's
# own process, under timeout) and window.
start_demo() {
  clock_start
  timeout 300 "${demo_env[@]}" "$voronoi" >"$work/out" 2>"$work/err" &
  demo_pid=$!  # timeout's, which ends with the demo and passes on its exit status
  shown_x_window 30 || fail "no window titled Voronoi: $(cat "$work/out" "$work/err"); Xvfb: $(cat "$work/xvfb.log")"
  window=$x_window
  find_demo
}

# The time limits below are far above what the demo needs even on a loaded machine, and far
# below what a buried close request would take (a frame of 50 ms or more for each event ahead of
# it), so they tell the two apart however the machine is loaded.
echo "== window, screenshot and close request"
start_demo
info=$(xwininfo -id "$window")
grep -q 'Width: 640' <<<"$info" || fail "window is not 640 wide"
grep -q 'Height: 480' <<<"$info" || fail "window is not 480 high"
# SDL chose a GL renderer (Mesa's software OpenGL counts as accelerated).
grep -q -E 'libGLX?|_dri\.so' "/proc/$demo/maps" || fail "no OpenGL renderer in use"
sleep 1.5  # some thirty frames: the regions have started to grow
"$helper" save "$window" "$work/shot.ppm" || fail "no screenshot of the window"
compare_frames "the window" "$work/shot.ppm"
"$helper" close "$window"
expect_exit "close request" 10
notes+=("$frame_report" "close request: status 0 after ${took}s")
if [[ -n ${VORONOI_TEST_CLOCK:-} ]]; then
  echo "PASS (the window on the seeds of second $VORONOI_TEST_CLOCK)"
  printf '  %s\n' "${notes[@]}"
  exit 0
fi

echo "== key burst, then close request"
start_demo
# The demo is stopped while the keys and the close request arrive, so all of them are waiting
# when it next reads, however the machine schedules it. Each key is a key down with its text (SDL
# may fold the key up into a repeat), so at one event per frame the 60 keys hold the close
# request back for 60 frames; a pump that drained the queue, or a demo that quit on a key, would
# end at once. The time is taken from before the demo goes on, so it is at least the 60 frames'
# own 50 ms delays, 3 s, however long the machine takes besides: load only makes it longer.
keys=()
for _ in $(seq 60); do keys+=(q); done
kill -STOP "$demo"
typed=true
xdotool windowfocus --sync "$window" key --delay 0 "${keys[@]}" || typed=false
$typed && "$helper" close "$window"
start=$(date +%s.%N)
kill -CONT "$demo"
$typed || fail "xdotool could not type into the window"
expect_exit "close request after the key burst" 120
took=$(since "$start")
awk -v t="$took" 'BEGIN { exit !(t > 2) }' ||
  fail "the demo ended ${took}s after the keys: it quit on a key, or took them all at once: $(cat "$work/out" "$work/err")"
notes+=("key burst: the close request taken ${took}s after the demo went on")

# Resident size in kB of the demo.
resident() { awk '/^VmRSS:/ {print $2}' "/proc/$demo/status"; }
# Bytes X has sent the demo that it has not read yet (its sockets' receive queues).
unread() { ss -x -p -H | awk -v p="pid=$demo," 'index($0, p) {n += $3} END {print n + 0}'; }
# The same, once it has stopped changing: X has written all it had for the demo.
unread_settled() {
  local last now
  now=$(unread)
  for _ in $(seq 200); do
    sleep 0.02
    last=$now
    now=$(unread)
    [[ $now != "$last" ]] || break
  done
  echo "$now"
}
# Waits until the demo has read all X has sent it (it reads at each frame).
drained() {
  for _ in $(seq 3000); do
    [[ $(unread) != 0 ]] || return 0
    sleep 0.01
  done
  fail "the demo has not read its X events for 30 s"
}

echo "== pointer floods: memory, then the close request"
start_demo
sleep 1
before=$(resident)
# Xlib keeps the blocks of its event queue for reuse, so the demo keeps the size the most events
# X delivered to it at once took; how many that is depends on when X and the demo run, unless X
# holds no more than its socket takes. So the floods here come in batches that fit X's socket to
# the demo, each sent once the demo has read the one before: a retained event would show in the
# sum of them all, and no way of scheduling can make one batch cost more than another.
# First two batches while the demo is stopped: both must be waiting in the socket, whole (no
# part held back in the X server), and the demo then reads them at once, the most it will ever
# read at once in this part. Where they do not fit (SDLs differ in the X input events they ask
# for, and so in the bytes a motion costs: 208 on Debian 12's SDL, 347 under the compatibility
# layer over SDL 3), the batches are halved until they do.
batch=50
while :; do
  kill -STOP "$demo"
  sent=false
  if "$helper" flood "$window" "$batch"; then
    one=$(unread_settled)
    "$helper" flood "$window" "$batch" && sent=true
    two=$(unread_settled)
  fi
  kill -CONT "$demo"
  $sent || fail "pointer flood could not be sent"
  drained
  # (The first may carry an event or two more, a crossing say.)
  ((two < 2 * one - 2 * one / batch)) || break
  ((batch > 5)) ||
    fail "two batches of $batch motions ($two bytes waiting) are not twice one ($one bytes): X's socket to the demo is too small for them"
  batch=$((batch / 2))
done
first=$(resident)
floods=$((5000 / batch))
for _ in $(seq "$floods"); do
  "$helper" flood "$window" "$batch" || fail "pointer flood could not be sent"
  drained
done
paced=$(resident)
kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended on pointer motion"
grown=$((paced - first))
notes+=("resident size ${before} kB before the floods, ${first} kB after $((2 * batch)) motions read at once ($one bytes a batch), ${paced} kB after $floods more batches (+${grown} kB)")
if [[ $sanitized != --sanitized ]]; then
  # Holding the 5,000 motions, in SDL's queue (over 250 bytes an entry) or in Xlib's (192 bytes or
  # more an event, and X sends three or more for each motion), would cost over 1 MB: a demo that
  # lets SDL queue motion grows by 3.7 MB here.
  ((grown <= 256)) || fail "$floods batches of $batch motions grew the demo by $grown kB"
fi
# Then all at once, X holding what its socket cannot: how much the demo reads at once, and so its
# size, now depends on scheduling, and is only printed. The close request comes behind the second
# flood's 100,000 motions, some 300,000 X events, but motion is not queued, so it is next in SDL's
# queue.
motions=100000
"$helper" flood "$window" "$motions" || fail "pointer flood could not be sent"
drained
unpaced=$(resident)
"$helper" flood "$window" "$motions" || fail "pointer flood could not be sent"
"$helper" close "$window"
expect_exit "close request after $((2 * motions)) motions" 60
notes+=("pointer floods: ${unpaced} kB after $motions motions at once; the close request taken ${took}s after $motions more")
echo "PASS"
printf '  %s\n' "${notes[@]}"
