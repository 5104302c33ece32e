# shellcheck shell=bash
# Sourced: jobs made ahead, in the background at the lowest CPU priority, of what a later step
# needs, so that they take the time the steps before it leave idle (waits for the network, the
# disk, windows, servers and paced frames) and slow them as little as the kernel lets: each step
# runs at nice 19 under the idle scheduling policy, in a session of its own whose scheduling
# group (where the kernel groups tasks by session) is niced too. A priority alone counts only
# against the processes of the same session, and servers and installs (apt runs dpkg on a
# terminal of its own unless told not to) run in sessions of their own. Each step's writes to the
# disk are still the kernel's work, at no priority of the step's. Each job's output goes to $ahead_logs/ahead-NAME.log.
# Once a stage waits for a job, the job is that stage's work: every process of it (its
# descendants, the sessions they made, whatever carries its mark in its environment) goes to the
# normal policy at the waiter's nice value, its sessions' groups to the waiter's group's, and
# what it starts later stays there. Under the idle policy a job gets no CPU while anything else
# wants it: a stage waiting on one would wait as long as the other work on the machine lasts.
ahead_logs=${ahead_logs:-build}
ahead_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")
declare -A ahead_pids=() ahead_status=() ahead_what=() ahead_mark=()
ahead_names=()
ahead_child=""

# ahead NAME WHAT COMMAND...: starts the job NAME, COMMAND (a command or a function that runs its
# commands with ahead_step), which makes WHAT, in the background.
ahead() {
  local name=$1
  ahead_what[$name]=$2
  shift 2
  mkdir -p "$ahead_logs"
  rm -f "$ahead_logs/ahead-$name.status" "$ahead_logs/ahead-$name.waited"
  # The job's mark, which its processes inherit however they leave its tree and sessions (unless
  # one empties its environment: those stay in the tree, as a PID namespace's init keeps them).
  ahead_mark[$name]="$$:$name:$(cd "$ahead_logs" && pwd)"
  # The job writes its status down as it ends: by the time a stage asks, minutes later, its
  # process may be long gone and its number another's, which the shell no longer tells apart.
  ahead_run "$name" "$@" >"$ahead_logs/ahead-$name.log" 2>&1 &
  ahead_pids[$name]=$!
  ahead_names+=("$name")
}

# ahead_run NAME COMMAND...: the job NAME, in the background shell that ahead starts.
ahead_run() {
  local name=$1 status=0
  shift
  export AHEAD_JOB=${ahead_mark[$name]} AHEAD_WAITED=$ahead_logs/ahead-$name.waited
  [[ -f $AHEAD_WAITED ]] || renice -n 19 -p "$BASHPID" >/dev/null
  ahead_waited "$BASHPID"
  trap '[[ -z $ahead_child ]] || kill "$ahead_child" 2>/dev/null; wait; exit 143' TERM
  "$@" || status=$?
  echo "$status" >"$ahead_logs/ahead-$name.status"
  exit "$status"
}

# ahead_waited PID: inside a job, if the job's wait file ($AHEAD_WAITED, "NICE GROUP_NICE",
# which made_ahead writes as it starts to wait) is there, PID goes to the normal policy at NICE.
# A process that makes itself gentle looks for the file afterwards: whichever comes second,
# made_ahead's look at the process or the process's at the file, sees the other.
ahead_waited() {
  local nice group
  [[ -f ${AHEAD_WAITED:-} ]] || return 0
  read -r nice group <"$AHEAD_WAITED" || return 0
  { chrt --other -p 0 "$1" && renice -n "$nice" -p "$1"; } >/dev/null 2>&1 || true
}

# ahead_step COMMAND...: inside a job, COMMAND as a child that the job's stop reaches, under the
# idle scheduling policy (which its processes keep until the job is waited for), in a new session
# niced as a whole where the kernel has scheduling groups of sessions.
ahead_step() {
  local status=0
  # The group niced is the new session's alone: a step that leads no session of its own (field 6
  # of its stat) leaves its group as it is, since others share it. Gentle unless the job is
  # waited for already, then the wait's file again (ahead_waited).
  # shellcheck disable=SC2016  # expanded by the inner shell
  setsid bash -c 'waited=$1 && shift && stat=$(</proc/$$/stat) && read -r -a fields <<<"${stat##*) }"
    leads=""
    [[ ! -w /proc/self/autogroup || ${fields[3]} != "$$" ]] || leads=yes
    if [[ -z $waited || ! -f $waited ]]; then
      [[ -z $leads ]] || echo 19 >/proc/self/autogroup
      renice -n 19 -p $$ >/dev/null && chrt --idle -p 0 $$
    fi
    if [[ -n $waited && -f $waited ]] && read -r nice group <"$waited"; then
      { chrt --other -p 0 $$ && renice -n "$nice" -p $$; } >/dev/null 2>&1 || true
      [[ -z $leads || -z $group ]] || echo "$group" >/proc/self/autogroup 2>/dev/null || true
    fi
    exec "$@"' ahead "${AHEAD_WAITED:-}" "$@" &
  ahead_child=$!
  wait "$ahead_child" || status=$?
  ahead_child=""
  return "$status"
}

# ahead_raise MARK PID NICE GROUP_NICE SESSION: every process of the job whose process is PID and
# whose mark is MARK (PID's descendants, every process of a session one of them made, every
# process whose environment holds the mark), each thread of it, to the normal policy at NICE,
# and each of those sessions' scheduling groups to GROUP_NICE ("" leaves them); SESSION, the
# waiter's own, is none of the job's. Looks again until a look changes nothing: a process forked
# during a look inherits what its parent had. Fails if the kernel refused a change (only root
# may raise a priority).
ahead_raise() {
  local mark=$1 root=$2 nice=$3 group=$4 own_session=$5
  local look file stat pid task fields changed refused=0 added
  for ((look = 0; look < 20; look++)); do
    local -A parent=() session=() member=() sessions=()
    for file in /proc/[0-9]*/stat; do
      { read -r stat <"$file"; } 2>/dev/null || continue
      pid=${file#/proc/} pid=${pid%/stat}
      read -r -a fields <<<"${stat##*) }"
      parent[$pid]=${fields[1]} session[$pid]=${fields[3]}
    done
    [[ -z ${parent[$root]:-} ]] || member[$root]=1
    while IFS= read -r file; do
      pid=${file#/proc/} pid=${pid%/environ}
      [[ -z ${parent[$pid]:-} ]] || member[$pid]=1
    done < <(grep -lzxF "AHEAD_JOB=$mark" /proc/[0-9]*/environ 2>/dev/null || true)
    added=1
    while ((added)); do
      added=0
      for pid in "${!member[@]}"; do
        [[ ${session[$pid]} == "$own_session" ]] || sessions[${session[$pid]}]=1
      done
      for pid in "${!parent[@]}"; do
        [[ -z ${member[$pid]:-} ]] || continue
        if [[ -n ${member[${parent[$pid]}]:-} || -n ${sessions[${session[$pid]}]:-} ]]; then
          member[$pid]=1 added=1
        fi
      done
    done
    changed=0
    for pid in "${!member[@]}"; do
      for task in /proc/"$pid"/task/*; do
        { read -r stat <"$task/stat"; } 2>/dev/null || continue
        read -r -a fields <<<"${stat##*) }"
        [[ ${fields[38]} == 0 && ${fields[16]} == "$nice" ]] && continue
        if { chrt --other -p 0 "${task##*/}" && renice -n "$nice" -p "${task##*/}"; } >/dev/null 2>&1; then
          changed=1
        elif [[ -d $task ]]; then
          refused=1
        fi
      done
      # The group of a session the job made, through any process of it.
      if [[ -n $group && ${session[$pid]} != "$own_session" && -w /proc/$pid/autogroup ]] &&
        { read -r stat <"/proc/$pid/autogroup"; } 2>/dev/null && [[ $stat != *" nice $group" ]]; then
        echo "$group" 2>/dev/null >"/proc/$pid/autogroup" && changed=1
      fi
    done
    ((changed)) || break
  done
  return "$refused"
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

# ahead_group_nice FILE: the nice value of the scheduling group that FILE, a /proc/PID/autogroup,
# describes; nothing where the kernel groups no tasks by session (no such file). A process of no
# session's group (one that init's session or a service manager started and that never made a
# session of its own) shows an empty file: it runs in the root group, whose weight is nice 0's.
ahead_group_nice() {
  local stat=""
  [[ -r $1 ]] || return 0
  { read -r stat <"$1"; } 2>/dev/null || true
  if [[ -z $stat ]]; then echo 0; else echo "${stat##* }"; fi
}

# made_ahead NAME...: waits for each job NAME that was started (a name never started is passed
# over), saying first which it waits for, and fails with the end of its log if it failed; asked
# again, it says the same. The jobs waited for run at this shell's priority from then on.
made_ahead() {
  local name start status nice group stat fields sudo=()
  [[ -z ${sudo_cmd+set} ]] || sudo=("${sudo_cmd[@]}")
  nice=$(nice)
  group=$(ahead_group_nice "/proc/$$/autogroup")
  read -r stat <"/proc/$$/stat"
  read -r -a fields <<<"${stat##*) }"
  # All of them first: the stage waits for them all from now on.
  for name in "$@"; do
    if [[ -z ${ahead_pids[$name]:-} || -n ${ahead_status[$name]:-} ]] || ! ahead_running "$name"; then
      continue
    fi
    echo "  Waiting for ${ahead_what[$name]}, made ahead (now at this stage's priority)"
    echo "$nice $group" >"$ahead_logs/ahead-$name.waited"
    # shellcheck disable=SC2016  # expanded by the inner shell
    "${sudo[@]}" bash -c 'source "$1" && shift && ahead_raise "$@"' raise "$ahead_lib" \
      "${ahead_mark[$name]}" "${ahead_pids[$name]}" "$nice" "$group" "${fields[3]}" ||
      echo "  (the kernel refused to raise some of its processes: only root may)"
  done
  for name in "$@"; do
    [[ -n ${ahead_pids[$name]:-} ]] || continue
    if [[ -z ${ahead_status[$name]:-} ]]; then
      start=$SECONDS
      ! ahead_running "$name" || wait "${ahead_pids[$name]}" || true
      status=$(cat "$ahead_logs/ahead-$name.status" 2>/dev/null || echo "none: it was stopped")
      ahead_status[$name]=$status
      if [[ $status == 0 ]]; then
        echo "  Made ahead: ${ahead_what[$name]}"
        ((SECONDS == start)) || echo "  (waited for it $((SECONDS - start)) s)"
      fi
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
