#!/usr/bin/env bash
# The demo in a real window under a real Wayland compositor (weston, headless), natively and
# through XWayland, with SDL's own choice of renderer, and without EGL. The native window's
# application id is the menu entry's name, by which a Wayland desktop ties the window to the entry
# and its icon.
# Usage: wayland_window_test.sh VORONOI WESTON_TEST_MODULE PNG_CHECK SDL_START_PROBE DESKTOP_ENTRY
# Each window's screenshot is compared with the program's own frames by frame_match, beside
# PNG_CHECK, the XWayland one taken by x11_window, beside it too. With VORONOI_TEST_CLOCK set
# (frames.sh) only the native and XWayland windows run, on that second's seeds.
set -euo pipefail
# Its own X server, on no display of the machine's (isolated.sh).
[[ -n ${VORONOI_ISOLATED:-} ]] || exec bash "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/isolated.sh" bash "${BASH_SOURCE[0]}" "$@"
voronoi=$1
module=$(realpath "$2")  # weston looks for a relative path among its own modules
png_check=$3
probe=$4
entry_id=$(basename "$5" .desktop)
# shellcheck source=../../tools/lib/harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/harness.sh"
# shellcheck source=../support/frames.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/frames.sh"
# shellcheck source=../support/sdl_wait.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/sdl_wait.sh"
frame_match=$(dirname "$png_check")/frame_match
x11_window=$(dirname "$png_check")/x11_window

export XDG_RUNTIME_DIR=$work
export WAYLAND_DISPLAY=wayland-test
unset DISPLAY SDL_VIDEODRIVER SDL_RENDER_DRIVER
control=$work/test-control  # the test module's command FIFO
notes=()  # what each case measured, for the closing note
# weston's XWayland needs the X socket directory, which X servers create when it is missing.
[[ -d /tmp/.X11-unix ]] || mkdir -m 1777 /tmp/.X11-unix
# The kiosk shell shows one window over the whole output (640 x 480 unless given WIDTH HEIGHT), so
# a screenshot of the output is the window. --debug enables the screenshot protocol. The X display
# is the first free one. Everything started here runs under timeout, and dies with the test's
# namespaces (isolated.sh). Sets server_pid and x_display; weston_log is its log.
weston_starts=0
start_weston() {
  weston_starts=$((weston_starts + 1))
  weston_log=$work/weston-$weston_starts.log
  timeout 600 weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --no-config \
    --use-pixman "--width=${1:-640}" "--height=${2:-480}" --shell=kiosk-shell.so --debug --xwayland \
    --modules="$module" --log="$weston_log" >/dev/null 2>&1 &
  server_pid=$!  # weston stops the Xwayland server it started
  x_display=""
  for _ in $(seq 600); do  # 30 s
    x_display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$weston_log" 2>/dev/null) || true
    [[ -S $work/$WAYLAND_DISPLAY && -p $control && -n $x_display ]] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  [[ -S $work/$WAYLAND_DISPLAY && -p $control && -n $x_display ]] ||
    fail "weston did not start: $(cat "$weston_log" 2>/dev/null)"
  echo "weston on $WAYLAND_DISPLAY (${1:-640} x ${2:-480}), its XWayland on $x_display"
}
# Stops weston, which removes its socket and the module's FIFO as it ends.
stop_weston() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
start_weston

# Starts the demo with the given environment and waits up to 30 s for its window in the
# compositor's list; sets demo_pid, demo (the demo's own process, under timeout), window (its
# size), app_id (its application id) and appeared (seconds from the start). Fails at once, with
# its status and output, if the demo ends meanwhile.
start_demo() {
  local start deadline
  start=$(date +%s.%N)
  deadline=$((SECONDS + 30))
  clock_start
  env "$@" timeout 300 "${demo_env[@]}" "$voronoi" >"$work/out" 2>"$work/err" &
  demo_pid=$!  # timeout's, which ends with the demo and passes on its exit status
  window=""
  app_id=""
  while ((SECONDS < deadline)); do
    demo_running
    find_demo
    if [[ -n $demo ]]; then
      rm -f "$work/test-windows"
      echo windows >"$control"
      for _ in $(seq 100); do [[ -e $work/test-windows ]] && break; sleep 0.01; done
      read -r window app_id < <(awk -v pid="$demo" 'NF == 4 && $1 == pid && $4 == "Voronoi" { print $2, $3 }' \
        "$work/test-windows" 2>/dev/null) || true
      [[ -n $window ]] && break
    fi
    sleep 0.1
  done
  [[ -n $window ]] || fail "no window titled Voronoi: $(cat "$work/out" "$work/err")"
  appeared=$(since "$start")
  echo "window \"Voronoi\" of the demo's process, $window, listed ${appeared}s after the start"
}

# The time limits are far above what the demo needs on a loaded machine and far below what a
# close request queued behind others would take (a frame of 50 ms or more each).
echo "== native Wayland: window, renderer, screenshot and close request"
start_demo
[[ $window == 640x480 ]] || fail "the window is $window, not 640x480"
[[ $app_id == "$entry_id" ]] ||
  fail "the window's application id is \"$app_id\", not the menu entry's \"$entry_id\""
# SDL chose a GL renderer on EGL (Mesa's software OpenGL counts as accelerated).
grep -q -E 'libEGL_mesa|_dri\.so' "/proc/$demo/maps" || fail "no EGL renderer in use"
sleep 1.5  # some thirty frames: the regions have started to grow
mkdir "$work/shot"
(cd "$work/shot" && weston-screenshooter) || fail "weston-screenshooter failed"
"$png_check" --save "$work/shot.ppm" "$work"/shot/*.png || fail "the screenshot cannot be read or is not opaque"
compare_frames "the native Wayland window" "$work/shot.ppm"
echo "close Voronoi" >"$control"
expect_exit "close request" 10
notes+=("native Wayland: $window window \"$app_id\" after ${appeared}s, EGL renderer, on screen $frame_report, status 0 ${took}s after the close request")

if [[ -z ${VORONOI_TEST_CLOCK:-} ]]; then
echo "== native Wayland: SIGTERM"
start_demo
[[ $window == 640x480 ]] || fail "the window is $window, not 640x480"
kill -TERM "$demo"
expect_exit "SIGTERM" 10
notes+=("native Wayland: status 0 ${took}s after SIGTERM")
fi

echo "== XWayland (SDL_VIDEODRIVER=x11): window and close request"
start_demo DISPLAY="$x_display" SDL_VIDEODRIVER=x11
# An X window on weston's X server: the kiosk shell fits it, with the frame weston's window
# manager draws, into the output.
DISPLAY=$x_display shown_x_window 30 || fail "no X window titled Voronoi on $x_display"
info=$(DISPLAY=$x_display xwininfo -id "$x_window")
grep -q 'Map State: IsViewable' <<<"$info" || fail "the X window is not shown: $info"
x_size=$(awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }' <<<"$info")
echo "the X window inside the frame is $x_size"
grep -q -E 'libGLX?|_dri\.so' "/proc/$demo/maps" || fail "no OpenGL renderer in use"
# weston's window manager turns the compositor's close request into WM_DELETE_WINDOW.
echo "close Voronoi" >"$control"
expect_exit "close request" 10
notes+=("XWayland: $window framed window ($x_size inside) after ${appeared}s, OpenGL renderer, status 0 ${took}s after the close request")

echo "== XWayland on an output that leaves the framed window its own size: screenshot"
# The kiosk shell fits the frame into the output, so the window inside shows the frame scaled
# unless the output is larger by the frame's edges, as measured above.
stop_weston
start_weston $((1280 - ${x_size%x*})) $((960 - ${x_size#*x}))
start_demo DISPLAY="$x_display" SDL_VIDEODRIVER=x11
DISPLAY=$x_display shown_x_window 30 || fail "no X window titled Voronoi on $x_display"
fitted=$(DISPLAY=$x_display xwininfo -id "$x_window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[[ $fitted == 640x480 ]] || fail "the X window inside the frame is $fitted, not 640x480"
sleep 1.5  # some thirty frames
DISPLAY=$x_display "$x11_window" save "$x_window" "$work/x-shot.ppm" || fail "no screenshot of the X window"
compare_frames "the XWayland window" "$work/x-shot.ppm"
echo "close Voronoi" >"$control"
expect_exit "close request" 10
notes+=("XWayland: $fitted inside the frame, on screen $frame_report, status 0 ${took}s after the close request")
stop_weston
start_weston
if [[ -n ${VORONOI_TEST_CLOCK:-} ]]; then
  echo "PASS (the windows on the seeds of second $VORONOI_TEST_CLOCK)"
  printf '  %s\n' "${notes[@]}"
  exit 0
fi

# The demo's own process: the child of its timeout.
demo_process() { cat "/proc/$demo_pid/task/$demo_pid/children" 2>/dev/null || true; }

echo "== native Wayland without EGL: the demo does what SDL itself does"
# SDLs answer differently here: SDL 2.26 cannot make the window, 2.32.4 crashes inside
# SDL_CreateRenderer, and the compatibility layer over SDL 3 fails in SDL_CreateRenderer or, with
# a Vulkan driver installed, renders through Vulkan. The probe makes the demo's calls directly;
# the demo must then end with that SDL's error line, die the same way, or run and close.
# In a sanitized build ASan would catch SDL's crash and exit 1 with a report; let it crash.
no_egl=(__EGL_VENDOR_LIBRARY_DIRS=/nonexistent "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0")
probe_status=0
env "${no_egl[@]}" timeout 60 "$probe" >"$work/probe" 2>/dev/null || probe_status=$?
step=$(tail -n 1 "$work/probe")
echo "SDL alone: \"$step\", status $probe_status"
case $probe_status:$step in
  "0:window failed: "* | "0:renderer failed: "*)
    [[ $step == window* ]] && call=CreateWindow || call=CreateRenderer
    env "${no_egl[@]}" timeout 60 "$voronoi" >"$work/out" 2>"$work/err" &
    demo_pid=$!
    # SDL 3.4 over libdecor, on a loaded core, now and then waits for good in the showing of the
    # window it makes anew for the failed renderer (docs/sdl-wayland-hang.md), SDL alone too, or
    # after its answer, as the demo lets SDL go. A demo found standing in that very wait, with
    # nothing printed or the line it must print, is run once more, which must end as SDL's answer
    # says.
    line="Error in CSDL::$call : ${step#* failed: }"
    stuck=""
    ended_within 30 || stuck=$(demo_process)
    if [[ -n $stuck ]] && [[ -z $(cat "$work/out") || $(cat "$work/out") == "$line" ]] &&
      in_sdl_wayland_wait "$stuck"; then
      echo "the demo waits for good inside SDL, where SDL 3.4 over libdecor does under load: once more"
      notes+=("native Wayland without EGL: SDL's wait for good under load seen once, the run repeated")
      # The demo first, then its timeout, which would otherwise leave it running.
      kill -KILL "${stuck%% *}" "$demo_pid" 2>/dev/null || true
      wait "$demo_pid" || true
      env "${no_egl[@]}" timeout 60 "$voronoi" >"$work/out" 2>"$work/err" &
      demo_pid=$!
    fi
    expect_exit "start" 30 1 "$line"
    notes+=("native Wayland without EGL: SDL_$call fails; the error line and status 1 after ${took}s")
    ;;
  "124:window failed: "* | "124:renderer failed: "*)
    # SDL answered, then never ended (seen in the sanitized build over SDL 3, even through
    # _Exit): the demo must print that answer as its error line, then end with status 1 or,
    # as SDL alone, not at all, when the test stops it.
    [[ $step == window* ]] && call=CreateWindow || call=CreateRenderer
    line="Error in CSDL::$call : ${step#* failed: }"
    env "${no_egl[@]}" timeout 60 "$voronoi" >"$work/out" 2>"$work/err" &
    demo_pid=$!
    for _ in $(seq 300); do
      [[ $(cat "$work/out") == "$line" ]] && break
      kill -0 "$demo_pid" 2>/dev/null || break
      sleep 0.1
    done
    [[ $(cat "$work/out") == "$line" ]] || fail "start: not the line \"$line\": $(cat "$work/out" "$work/err")"
    sleep 1
    if kill -0 "$demo_pid" 2>/dev/null; then
      kill "$demo_pid"
      demo_pid=""
      notes+=("native Wayland without EGL: SDL_$call fails; the error line, then no end, as in SDL alone")
    else
      status=0
      wait "$demo_pid" || status=$?
      demo_pid=""
      [[ $status == 1 ]] || fail "start: status $status after the error line"
      notes+=("native Wayland without EGL: SDL_$call fails; the error line and status 1")
    fi
    ;;
  *:renderer)
    # SDL itself dies inside SDL_CreateRenderer, before the demo could do anything about it:
    # the demo ends the same way, at once and without a line of its own.
    ((probe_status > 128)) || fail "the probe ended with status $probe_status inside SDL_CreateRenderer"
    env "${no_egl[@]}" timeout 60 "$voronoi" >"$work/out" 2>"$work/err" &
    demo_pid=$!
    expect_exit "start" 30 "$probe_status"
    notes+=("native Wayland without EGL: SDL_CreateRenderer dies (status $probe_status) in SDL alone and in the demo, after ${took}s")
    ;;
  "0:renderer "*)
    start_demo "${no_egl[@]}"
    [[ $window == 640x480 ]] || fail "the window is $window, not 640x480"
    echo "close Voronoi" >"$control"
    expect_exit "close request" 10
    notes+=("native Wayland without EGL: SDL renders with ${step#renderer }; $window window, status 0 ${took}s after the close request")
    ;;
  *) fail "SDL alone stopped at \"$step\" with status $probe_status: $(cat "$work/probe")" ;;
esac
echo "PASS"
printf '  %s\n' "${notes[@]}"
