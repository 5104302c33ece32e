#!/usr/bin/env bash
# The real-window tests keep to themselves (isolated.sh). Run in a sandbox of its own, so that what
# it sets up, and anything the tests might do wrong, stays off the machine's displays.
# Usage: isolation_test.sh CASE VORONOI X11_WINDOW WESTON_TEST_MODULE PNG_CHECK SDL_START_PROBE
#   DESKTOP_ENTRY
#   beside-a-desktop   a desktop as a user's session has one: an X server on :0 with its lock file,
#                      its file socket and its abstract socket, and a window of its own that sees
#                      every key, motion and new window; a Wayland compositor on wayland-0 in the
#                      session's runtime folder; DISPLAY and WAYLAND_DISPLAY naming them. The
#                      real-window tests run beside it and pass; afterwards the desktop's lock and
#                      socket are the same files, still served, no window appeared on either
#                      server and no input reached the X desktop.
#   two-at-once        the real-window tests from two build folders at the same time: all pass.
set -euo pipefail
[[ -n ${VORONOI_ISOLATED:-} ]] || exec bash "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/isolated.sh" bash "${BASH_SOURCE[0]}" "$@"
case_name=$1
programs=(voronoi x11_window weston_test_module.so png_check sdl_start_probe voronoi.desktop frame_match)
sources=()
for file in "${@:2}"; do sources+=("$(realpath "$file")"); done
((${#sources[@]} == ${#programs[@]})) || { echo "usage: isolation_test.sh CASE ${programs[*]}" >&2; exit 2; }
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
# shellcheck source=../../tools/lib/harness.sh
source "$here/../../tools/lib/harness.sh"

runs=()  # "pid log" of each real-window test started
cleanup_more() {
  local run
  for run in "${runs[@]}"; do kill "${run%% *}" 2>/dev/null; done
  [[ -z ${watcher:-} ]] || kill "$watcher" 2>/dev/null
  [[ -z ${desktop_wayland:-} ]] || kill "$desktop_wayland" 2>/dev/null
}

# Copies the programs into a build folder of their own at $1 (a path with a space and a letter
# beyond ASCII, as users' folders have) and starts the real-window tests from it, each of which
# runs itself in namespaces of its own again.
start_real_window_tests() {
  local folder=$1 i
  mkdir -p "$folder"
  for i in "${!programs[@]}"; do cp "${sources[i]}" "$folder/${programs[i]}"; done
  env -u VORONOI_ISOLATED bash "$here/x11_window_test.sh" "$folder/voronoi" "$folder/x11_window" \
    >"$folder/x11.log" 2>&1 &
  runs+=("$! $folder/x11.log")
  env -u VORONOI_ISOLATED bash "$here/wayland_window_test.sh" "$folder/voronoi" \
    "$folder/weston_test_module.so" "$folder/png_check" "$folder/sdl_start_probe" "$folder/voronoi.desktop" \
    >"$folder/wayland.log" 2>&1 &
  runs+=("$! $folder/wayland.log")
}

# Waits for every test started and fails, with its output, if one did.
expect_real_window_tests_pass() {
  local run status failed=""
  for run in "${runs[@]}"; do
    status=0
    wait "${run%% *}" || status=$?
    echo "$(basename "$(dirname "${run#* }")")/$(basename "${run#* }"): status $status"
    ((status == 0)) || failed+=$'\n'"== ${run#* } (status $status):"$'\n'"$(cat "${run#* }")"
  done
  runs=()
  [[ -z $failed ]] || fail "a real-window test failed:$failed"
}

# The lines the desktop's window has printed since it started.
desktop_lines() { wc -l <"$work/desktop.log"; }
# Waits up to 10 s for the desktop's window to print line $1 and for it to match $2.
expect_desktop_line() {
  local line
  for _ in $(seq 200); do
    line=$(sed -n "$1p" "$work/desktop.log")
    [[ -z $line ]] || break
    sleep 0.05
  done
  [[ $line =~ $2 ]] || fail "the desktop's window printed \"$line\", not a line like \"$2\": $(cat "$work/desktop.log")"
}

start_desktop() {
  echo "== a desktop: X on :0, Wayland on wayland-0"
  export DISPLAY=:0 WAYLAND_DISPLAY=wayland-0 XDG_RUNTIME_DIR=$work/session
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
  # As a display manager starts it: a fixed display number, a lock, both sockets.
  timeout 600 Xvfb :0 -screen 0 1024x768x24 -nolisten tcp 2>"$work/desktop-xvfb.log" &
  server_pid=$!
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || fail "the desktop's X server did not start: $(cat "$work/desktop-xvfb.log")"
  [[ -f /tmp/.X0-lock && -S /tmp/.X11-unix/X0 ]] || fail "the desktop's X server has no lock or socket file"
  grep -q '@/tmp/.X11-unix/X0$' /proc/net/unix || fail "the desktop's X server has no abstract socket"
  lock=$(stat -c %i /tmp/.X0-lock)
  socket=$(stat -c %i /tmp/.X11-unix/X0)
  timeout 600 "${sources[1]}" watch >"$work/desktop.log" 2>&1 &
  watcher=$!
  expect_desktop_line 1 '^watching 0x'
  # The desktop's window sees what it is there to see: a window shown by another client, keys
  # and motion.
  timeout 60 "${sources[1]}" watch >/dev/null 2>&1 &
  local other=$!
  expect_desktop_line 2 '^window 0x[0-9a-f]+ created$'
  expect_desktop_line 3 '^window 0x[0-9a-f]+ shown$'
  kill "$other"
  xdotool mousemove 10 10 key --delay 0 a
  expect_desktop_line 4 '^motion to 10,10$'
  expect_desktop_line 5 '^key [0-9]+ down$'
  expect_desktop_line 6 '^key [0-9]+ up$'
  seen=$(desktop_lines)

  timeout 600 weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --no-config \
    --use-pixman --width=640 --height=480 --shell=kiosk-shell.so --modules="${sources[2]}" \
    --log="$work/desktop-weston.log" >/dev/null 2>&1 &
  desktop_wayland=$!
  for _ in $(seq 600); do
    [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY && -p $XDG_RUNTIME_DIR/test-control ]] && break
    kill -0 "$desktop_wayland" 2>/dev/null || break
    sleep 0.05
  done
  [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY && -p $XDG_RUNTIME_DIR/test-control ]] ||
    fail "the desktop's Wayland compositor did not start: $(cat "$work/desktop-weston.log")"
  wayland_socket=$(stat -c %i "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY")
}

check_desktop() {
  echo "== the desktop afterwards"
  if ! kill -0 "$server_pid" 2>/dev/null || ! xdpyinfo >/dev/null 2>&1; then
    fail "the desktop's X server no longer answers"
  fi
  [[ $(stat -c %i /tmp/.X0-lock 2>/dev/null) == "$lock" ]] || fail "the desktop's lock file was replaced or removed"
  [[ $(stat -c %i /tmp/.X11-unix/X0 2>/dev/null) == "$socket" ]] || fail "the desktop's socket file was replaced or removed"
  grep -q '@/tmp/.X11-unix/X0$' /proc/net/unix || fail "the desktop's abstract socket is gone"
  [[ $(stat -c %i "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" 2>/dev/null) == "$wayland_socket" ]] ||
    fail "the desktop's Wayland socket was replaced or removed"
  kill -0 "$watcher" 2>/dev/null || fail "the desktop's window has gone: $(cat "$work/desktop.log")"
  (($(desktop_lines) == seen)) ||
    fail "the desktop saw the tests: $(sed -n "$((seen + 1)),\$p" "$work/desktop.log")"
  rm -f "$XDG_RUNTIME_DIR/test-windows"
  echo windows >"$XDG_RUNTIME_DIR/test-control"
  for _ in $(seq 200); do [[ -e $XDG_RUNTIME_DIR/test-windows ]] && break; sleep 0.05; done
  [[ -e $XDG_RUNTIME_DIR/test-windows ]] || fail "the desktop's Wayland compositor lists no windows"
  [[ ! -s $XDG_RUNTIME_DIR/test-windows ]] ||
    fail "windows appeared on the desktop's Wayland compositor: $(cat "$XDG_RUNTIME_DIR/test-windows")"
  echo "the same lock and sockets, still served; no window, key or motion reached the desktop"
}

case $case_name in
  beside-a-desktop)
    start_desktop
    echo "== the real-window tests beside it"
    start_real_window_tests "$work/build ü"
    expect_real_window_tests_pass
    check_desktop
    ;;
  two-at-once)
    echo "== the real-window tests from two build folders at once"
    start_real_window_tests "$work/build ü one"
    start_real_window_tests "$work/build ü two"
    expect_real_window_tests_pass
    ;;
  *) echo "no such case: $case_name" >&2; exit 2 ;;
esac
echo "PASS"
