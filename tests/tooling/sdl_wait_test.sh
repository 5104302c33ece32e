#!/usr/bin/env bash
# The Wayland window test's recognition of SDL 3.4's wait for good (tests/support/sdl_wait.sh), on
# stand-ins: a process whose main thread and a thread named as SDL's cursor thread both wait in
# poll is recognised; one whose second thread has another name, one whose main thread sleeps
# rather than polls, and one whose named thread sleeps rather than polls, are not. The stand-ins are this test's own and are stopped on every path.
set -euo pipefail
# shellcheck source=../support/sdl_wait.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/sdl_wait.sh"
pids=()
trap '((${#pids[@]} == 0)) || kill "${pids[@]}" 2>/dev/null || true' EXIT
failed=0
# standin THREAD MAIN WAIT: a process with a thread named THREAD waiting in poll (WAIT poll) or in
# sleep (WAIT sleep), its main thread in poll (MAIN poll) or in sleep (MAIN sleep), its process ID
# added to pids.
standin() {
  /usr/bin/python3 -c '
import os, select, sys, threading, time
def poll_for_good():
    read, _ = os.pipe()
    waiting = select.poll()
    waiting.register(read)
    waiting.poll(-1)
def named():
    with open("/proc/self/task/%d/comm" % threading.get_native_id(), "w") as comm:
        comm.write(sys.argv[1])
    if sys.argv[3] == "poll":
        poll_for_good()
    time.sleep(600)
threading.Thread(target=named, daemon=True).start()
if sys.argv[2] == "poll":
    poll_for_good()
time.sleep(600)
' "$1" "$2" "$3" &
  pids+=($!)
}
# Waits up to 30 s for every thread of process $1 to stand in poll or sleep, so that the checks
# read a settled process rather than one still starting.
settled() {
  local task state
  for _ in $(seq 1500); do
    state=""
    for task in "/proc/$1/task/"*; do
      state+=" $(cat "$task/wchan" 2>/dev/null)"
    done
    [[ $state =~ ^( (do_sys_poll|hrtimer_nanosleep|do_nanosleep))+$ ]] && return 0
    sleep 0.02
  done
  echo "FAILED: the stand-in $1 did not settle:$state" >&2
  return 1
}
for case in "wl_cursor_surfa poll poll yes" "wl_other poll poll no" "wl_cursor_surfa sleep poll no" \
  "wl_cursor_surfa poll sleep no"; do
  read -r thread main wait wanted <<<"$case"
  standin "$thread" "$main" "$wait"
  settled "${pids[-1]}"
  got=no
  in_sdl_wayland_wait "${pids[-1]}" && got=yes
  if [[ $got == "$wanted" ]]; then
    echo "ok: a thread named $thread in $wait, the main thread in $main: recognised $got"
  else
    echo "FAILED: a thread named $thread in $wait, the main thread in $main: recognised $got, wanted $wanted" >&2
    failed=1
  fi
done
exit "$failed"
