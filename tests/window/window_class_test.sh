#!/usr/bin/env bash
# window_class_test.sh VORONOI DESKTOP_ENTRY: the demo's window under Xvfb is titled "Voronoi",
# 640 x 480, and of the X class the menu entry's StartupWMClass names, which is how a dock or
# task bar ties the window to the entry and its icon; SIGTERM then ends the demo with status 0.
# SDL names the class after the program, so the test reads it from the running window. Run by
# ctest on the build and by the source package's autopkgtest on the installed package.
set -euo pipefail
# Its own X server, on no display of the machine's (isolated.sh).
[[ -n ${VORONOI_ISOLATED:-} ]] || exec bash "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/isolated.sh" bash "${BASH_SOURCE[0]}" "$@"
voronoi=$1
entry=$2
# shellcheck source=../../tools/lib/harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/harness.sh"

wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
[[ -n $wanted && $wanted != *$'\n'* ]] || fail "$entry needs one StartupWMClass line: '$wanted'"

start_xvfb
unset SDL_VIDEODRIVER SDL_RENDER_DRIVER WAYLAND_DISPLAY
timeout 300 "$voronoi" >"$work/out" 2>"$work/err" &
demo_pid=$!  # timeout's, which ends with the demo and passes on its exit status
shown_x_window 30 || fail "no window titled Voronoi: $(cat "$work/out" "$work/err"); Xvfb: $(cat "$work/xvfb.log")"
window=$x_window
geometry=$(xwininfo -id "$window")
[[ $geometry == *"Width: 640"* && $geometry == *"Height: 480"* ]] ||
  fail "the window is not 640 x 480: $geometry"
# WM_CLASS holds two strings, the instance name and the class: StartupWMClass names the class.
property=$(xprop -id "$window" WM_CLASS)
[[ $property =~ ^WM_CLASS\(STRING\)\ =\ \"([^\"]*)\",\ \"([^\"]*)\"$ ]] ||
  fail "the window has no WM_CLASS of two strings: $property"
class=${BASH_REMATCH[2]}
[[ $class == "$wanted" ]] ||
  fail "the window's class is \"$class\", but $entry says StartupWMClass=$wanted"
echo "window $window: 640 x 480, titled Voronoi, $property"
kill -TERM "$demo_pid"
expect_exit "SIGTERM" 30
echo "PASS"
