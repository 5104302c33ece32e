# shellcheck shell=bash disable=SC2034  # server_pid and took are set for the sourcing test
# Sourced by the tests that run the demo as a process (real windows, Wine, qemu): a private work
# folder, the clean-up of every process the test starts, and the check of how the demo ends. The
# test sets server_pid to its display server, if any (under timeout), and demo_pid to the demo's
# timeout. A test that starts a display server first runs itself in namespaces of its own:
#   [[ -n ${VORONOI_ISOLATED:-} ]] || exec bash "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/isolated.sh" bash "${BASH_SOURCE[0]}" "$@"
# (see isolated.sh), before it reads its arguments.
work=$(mktemp -d)  # mode 0700, as Wayland also wants of its runtime directory
server_pid=""
demo_pid=""
cleanup() {
  set +e  # a process that has already gone must not stop the rest of the clean-up
  [[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null  # timeout passes it on to the demo
  # A test with more to stop (Wine's server, say) defines cleanup_more.
  declare -F cleanup_more >/dev/null && cleanup_more
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Starts Xvfb with the arguments given (a display number, or none for the first free one), under
# timeout, and waits until the server says it is ready: with -displayfd it writes its display
# number once its sockets listen. Sets server_pid and xvfb_number; Xvfb's messages go to $1.
# -noreset: by default the server resets when its last client leaves, and a client that connects
# meanwhile finds no display (a demo gets "No available video device").
run_xvfb() {
  local log=$1 ready=$work/xvfb-ready
  shift
  [[ -n ${VORONOI_ISOLATED:-} ]] ||
    fail "Xvfb outside isolated.sh: the server would meet the machine's displays"
  rm -f "$ready"
  mkfifo "$ready"
  timeout 600 Xvfb "$@" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$ready" \
    2>"$log" &
  server_pid=$!
  # The number, or the end of the pipe when Xvfb fails; 60 s at most for a server that hangs.
  xvfb_number=""
  read -r -t 60 xvfb_number <"$ready" || true
  rm -f "$ready"
  [[ $xvfb_number =~ ^[0-9]+$ ]] || fail "Xvfb did not start: $(cat "$log")"
}

# Starts Xvfb on a free display of the test's own namespaces (isolated.sh) and exports DISPLAY.
# Everything started here runs under timeout, and dies with the namespaces when the test is
# killed outright.
start_xvfb() {
  run_xvfb "$work/xvfb.log"
  export DISPLAY=":$xvfb_number"
}

# Fails, once, when the demo has ended before its time, with its exit status and its output.
# Checked by every wait for the demo's window, so a demo that fails at start is reported as such.
demo_running() {
  kill -0 "$demo_pid" 2>/dev/null && return 0
  local status=0
  wait "$demo_pid" || status=$?
  demo_pid=""
  fail "the demo ended early, with status $status; its output: $(cat "$work/out" "$work/err" 2>/dev/null)"
}

# Sets demo to the demo's own process, the one child of its timeout (demo_pid), or to "" while
# timeout has not started it yet.
find_demo() {
  demo=""
  { read -r demo <"/proc/$demo_pid/task/$demo_pid/children"; } 2>/dev/null || true
  demo=${demo%% *}
}

# Waits up to $1 seconds (30 unless given) for the demo's X window titled Voronoi (on $DISPLAY) to
# be shown for good and sets x_window to its id; fails at once if the demo ends meanwhile. SDL may
# replace its first window when it sets up OpenGL (the compatibility layer over SDL 3 does, and
# shows the first one meanwhile): a window counts once the demo has loaded its GL library and the
# same window has been shown over three looks, 0.2 s.
shown_x_window() {
  local id last="" seen=0 deadline=$((SECONDS + ${1:-30}))
  x_window=""
  while ((SECONDS < deadline)); do
    demo_running
    find_demo
    id=$(xwininfo -name Voronoi 2>/dev/null |
      awk '/Window id:/ {id = $4} /Map State: IsViewable/ {print id}') || id=""
    if [[ -n $demo && -n $id ]] && grep -q -E 'libGLX?|_dri\.so' "/proc/$demo/maps" 2>/dev/null; then
      [[ $id == "$last" ]] && seen=$((seen + 1)) || seen=1
      last=$id
      ((seen < 3)) || { x_window=$id; return 0; }
    else
      seen=0
    fi
    sleep 0.1
  done
  return 1
}

# Seconds since $1 (a date +%s.%N).
since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }

# Whether the demo ($demo_pid) ends within $1 seconds; it is not waited for.
ended_within() {
  for _ in $(seq $(($1 * 50))); do
    kill -0 "$demo_pid" 2>/dev/null || return 0
    sleep 0.02
  done
  return 1
}

# Waits up to $2 seconds for the demo to end after $1 and checks it ended with status $3 (0 unless
# given) and printed exactly $4 (nothing unless given) on stdout; sets took (seconds).
expect_exit() {
  local what=$1 limit=$2 expected=${3:-0} output=${4:-} start status=0
  start=$(date +%s.%N)
  ended_within "$limit" || fail "$what: still running after ${limit}s"
  wait "$demo_pid" || status=$?
  demo_pid=""
  took=$(since "$start")
  [[ $status == "$expected" ]] || fail "$what: exit status $status, output: $(cat "$work/out" "$work/err")"
  [[ $(cat "$work/out") == "$output" ]] || fail "$what: unexpected output: $(cat "$work/out")"
  echo "ended with status $status, ${took}s after the $what"
}
