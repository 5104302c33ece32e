#!/usr/bin/env bash
# The real-window tests on the layouts of seeds that a count of plus signs gets wrong: the first
# clock second from 2026 on whose seeds put two plus signs on one pixel (19 centres seen) and the
# first whose pair at the frame's edge makes a 21st apparent centre, found with the program's own
# seed code (frame_match --layouts). Each window test runs on the unchanged demo with its clock
# stopped at that second (VORONOI_TEST_CLOCK, frames.sh) and must pass: its compare is exact.
# Usage: colliding_layouts_test.sh VORONOI X11_WINDOW_HELPER WESTON_TEST_MODULE PNG_CHECK SDL_START_PROBE DESKTOP_ENTRY
# (frame_match beside the helpers)
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
voronoi=$1
x11_window=$2
frame_match=$(dirname "$x11_window")/frame_match
from=1767225600  # 2026-01-01 00:00:00 UTC
layouts=$("$frame_match" --layouts "$from" $((from + 40000)) 2>/dev/null)
for centres in 19 21; do
  second=$(awk -v c="($centres plus" 'index($0, c) {sub(":", "", $2); print $2}' <<<"$layouts")
  second=${second%%$'\n'*}
  [[ -n $second ]] || { echo "FAIL: no second of $from to $((from + 40000)) shows $centres plus centres" >&2; exit 1; }
  echo "==== second $second: $(grep -F "seed $second:" <<<"$layouts")"
  VORONOI_TEST_CLOCK=$second bash "$here/x11_window_test.sh" "$voronoi" "$x11_window" ||
    { echo "FAIL: the X11 window test on second $second" >&2; exit 1; }
  VORONOI_TEST_CLOCK=$second bash "$here/wayland_window_test.sh" "$voronoi" "${@:3}" ||
    { echo "FAIL: the Wayland window test on second $second" >&2; exit 1; }
done
echo "PASS"
