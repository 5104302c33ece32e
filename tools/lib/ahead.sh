# shellcheck shell=bash
# Sourced: jobs made ahead, in the background at the lowest CPU priority, of what a later step
# needs, so that they take the time the steps before it leave idle (waits for the network, the
# disk, windows, servers and paced frames) and slow them as little as the kernel lets: each step
# runs at nice 19 under the idle scheduling policy, in a session of its own whose scheduling
# group (where the kernel groups tasks by session) is niced too. A priority alone counts only
# against the processes of the same session, and servers and installs (apt runs dpkg on a
# terminal of its own unless told not to) run in sessions of their own. Each step's writes to the
# disk are still the kernel's work, at no priority of the step's. Each job's output goes to $ahead_logs/ahead-NAME.log.
ahead_logs=${ahead_logs:-build}
declare -A ahead_pids=() ahead_status=() ahead_what=()
ahead_names=()
ahead_child=""

# ahead NAME WHAT COMMAND...: starts the job NAME, COMMAND (a command or a function that runs its
# commands with ahead_step), which makes WHAT, in the background.
ahead() {
  local name=$1
  ahead_what[$name]=$2
  shift 2
  mkdir -p "$ahead_logs"
  rm -f "$ahead_logs/ahead-$name.status"
  # The job writes its status down as it ends: by the time a stage asks, minutes later, its
  # process may be long gone and its number another's, which the shell no longer tells apart.
  (
    renice -n 19 -p "$BASHPID" >/dev/null
    trap '[[ -z $ahead_child ]] || kill "$ahead_child" 2>/dev/null; wait; exit 143' TERM
    status=0
    "$@" || status=$?
    echo "$status" >"$ahead_logs/ahead-$name.status"
    exit "$status"
  ) >"$ahead_logs/ahead-$name.log" 2>&1 &
  ahead_pids[$name]=$!
  ahead_names+=("$name")
}

# ahead_step COMMAND...: inside a job, COMMAND as a child that the job's stop reaches, under the
# idle scheduling policy (which its processes keep), in a new session niced as a whole where the
# kernel has scheduling groups of sessions.
ahead_step() {
  local status=0
  # The group niced is the new session's alone: a step that leads no session of its own (field 6
  # of its stat) leaves its group as it is, since others share it.
  # shellcheck disable=SC2016  # expanded by the inner shell
  setsid bash -c 'stat=$(</proc/$$/stat) && read -r -a fields <<<"${stat##*) }"
    [[ ! -w /proc/self/autogroup || ${fields[3]} != "$$" ]] || echo 19 >/proc/self/autogroup
    exec chrt --idle 0 "$@"' ahead "$@" &
  ahead_child=$!
  wait "$ahead_child" || status=$?
  ahead_child=""
  return "$status"
}

# ahead_running NAME: whether the job NAME still runs: it has not written its status down, and
# its number is still a child of this shell's (a number may come back as another process's).
ahead_running() {
  local pid=${ahead_pids[$1]} stat fields
  [[ ! -f $ahead_logs/ahead-$1.status ]] || return 1
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  read -r -a fields <<<"${stat##*) }"
  [[ ${fields[1]} == "$$" ]]
}

# made_ahead NAME...: waits for each job NAME that was started (a name never started is passed
# over), saying so, and fails with the end of its log if it failed; asked again, it says the same.
made_ahead() {
  local name start status
  for name in "$@"; do
    [[ -n ${ahead_pids[$name]:-} ]] || continue
    if [[ -z ${ahead_status[$name]:-} ]]; then
      start=$SECONDS
      ! ahead_running "$name" || wait "${ahead_pids[$name]}" || true
      status=$(cat "$ahead_logs/ahead-$name.status" 2>/dev/null || echo "none: it was stopped")
      ahead_status[$name]=$status
      [[ $status != 0 ]] ||
        echo "  Made ahead: ${ahead_what[$name]}$( ((SECONDS == start)) || echo ", waited for $((SECONDS - start)) s")"
    fi
    if [[ ${ahead_status[$name]} != 0 ]]; then
      tail -n 30 "$ahead_logs/ahead-$name.log" >&2
      echo "${ahead_what[$name]}, made ahead, failed (status ${ahead_status[$name]}; log: $ahead_logs/ahead-$name.log)" >&2
      return 1
    fi
  done
}

# stop_ahead: stops the jobs still running, and waits for them to end.
stop_ahead() {
  local name running=()
  for name in "${ahead_names[@]}"; do
    ! ahead_running "$name" || running+=("${ahead_pids[$name]}")
  done
  ((${#running[@]} == 0)) || { kill "${running[@]}" 2>/dev/null; wait "${running[@]}" 2>/dev/null; } || true
}
