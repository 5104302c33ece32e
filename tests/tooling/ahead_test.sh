#!/usr/bin/env bash
# ahead_test.sh: the jobs of tools/lib/ahead.sh, on stand-in commands (no minimal system): a job
# that passes is waited for and said to be made, one that fails fails its waiter with its log's
# end and its status, again when asked again; each step runs at nice 19 under the idle policy in
# a session of its own, whose scheduling group is niced where the kernel has them; once waited
# for, every process of a job (in its session, in a session of its own, left to init) runs at
# the waiter's priority, and so does what it starts later, while a process not the job's is left
# as it is; stop_ahead ends a running step. Each case waits for what the jobs say, never for a
# moment: a job under the idle policy may get no CPU for as long as the machine is busy.
set -euo pipefail
lib=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib" && pwd)/ahead.sh
work=$(mktemp -d)
lingering=()
# shellcheck disable=SC2317,SC2329  # run by the trap below
cleanup() {
  [[ -z ${long_pid:-} ]] || kill "$long_pid" 2>/dev/null || true
  ((${#lingering[@]} == 0)) || kill "${lingering[@]}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
# check WHAT DETAIL TEST...: "ok: WHAT" when TEST passes, otherwise a failure with DETAIL.
check() {
  local what=$1 detail=$2
  shift 2
  if "$@"; then echo "ok: $what"; else printf 'FAILED: %s: %s\n' "$what" "$detail" >&2; failed=1; fi
}
# shellcheck disable=SC2317,SC2329  # run through check
lacks() { ! grep -qF "$1" "$2"; }
ahead_logs=$work/logs
# shellcheck source=../../tools/lib/ahead.sh
source "$lib"
# Field N of /proc/PID/stat (after the command's name, which may hold spaces).
stat_field() {
  local fields
  read -r -a fields <<<"$(sed 's/.*) //' "/proc/$1/stat")"
  echo "${fields[$2 - 3]}"
}

# A job that passes, and one that fails with a line of its own and status 3.
ahead good "the good system" ahead_step bash -c 'echo made'
# shellcheck disable=SC2016  # expanded by the inner shell
ahead broken "the broken system" ahead_step bash -c 'echo "debootstrap: the mirror is gone" >&2; exit 3'
# made_ahead runs in this shell, as the stages call it: its waits and what it keeps are this
# shell's. The good job has ended (the shell's wait) before it is asked: nothing is waited for.
wait "${ahead_pids[good]}"
status=0
made_ahead good >"$work/said" 2>&1 || status=$?
said=$(cat "$work/said")
check "a job that passed is said to be made" "status $status, said: $said" \
  test "$status:$said" == "0:  Made ahead: the good system"
check "its status is written down beside its log" "$(cat "$work/logs/ahead-good.status" 2>&1)" \
  grep -qx 0 "$work/logs/ahead-good.status"
for time in first second; do
  status=0
  made_ahead broken >"$work/said" 2>&1 || status=$?
  said=$(cat "$work/said")
  check "a job that failed fails its waiter the $time time, with its log's end and status" \
    "status $status, said: $said" grep -qzF "debootstrap: the mirror is gone
the broken system, made ahead, failed (status 3; log: $work/logs/ahead-broken.log)" "$work/said"
  check "... and does not say it was made" "said: $said" lacks "Made ahead" "$work/said"
  check "... and status 1" "status $status" test "$status" == 1
done
status=0
made_ahead never-started >/dev/null 2>&1 || status=$?
check "a job never started is passed over" "status $status" test "$status" == 0

# The step's own nice value, session and scheduling group, beside this test's.
# shellcheck disable=SC2016  # expanded by the inner shell
ahead priority "the niced system" ahead_step bash -c 'echo "pid $$"; cat /proc/$$/stat; cat /proc/self/autogroup 2>/dev/null || true'
# Ended, never waited for with made_ahead, which would raise it.
wait "${ahead_pids[priority]}"
log=$work/logs/ahead-priority.log
step_pid=$(sed -n 's/^pid //p' "$log")
grep -F "$step_pid (" "$log" >"$work/step.stat"
read -r -a fields <<<"$(sed 's/.*) //' "$work/step.stat")"
step_session=${fields[3]} step_nice=${fields[16]} step_policy=${fields[38]}
check "the step runs at nice 19" "at nice $step_nice" test "$step_nice" == 19
# 5 is SCHED_IDLE; this test runs under another (0, SCHED_OTHER, unless its caller chose one).
own_policy=$(stat_field $$ 41)
# shellcheck disable=SC2317,SC2329  # run through check
idle_not_own() { [[ $1 == 5 && $2 != 5 ]]; }
check "the step runs under the idle scheduling policy, unlike this test" \
  "its policy $step_policy, this test's $own_policy" idle_not_own "$step_policy" "$own_policy"
own_session=$(stat_field $$ 6)
# its own session: one it leads, which is not this test's
# shellcheck disable=SC2317,SC2329  # run through check
leads_another() { [[ $1 == "$2" && $1 != "$3" ]]; }
check "the step leads a session of its own, not this test's" \
  "its session $step_session, its pid $step_pid, this test's session $own_session" \
  leads_another "$step_session" "$step_pid" "$own_session"
if [[ -r /proc/self/autogroup ]]; then
  group=$(grep '^/autogroup' "$log" || true)
  own_group=$(cat /proc/self/autogroup)
  # shellcheck disable=SC2317,SC2329  # run through check
  niced_other() { [[ $1 == *" nice 19" && $1 != "$2" ]]; }
  check "the step's scheduling group is its own, niced" "$group (this test's: $own_group)" \
    niced_other "$group" "$own_group"
else
  echo "this kernel groups no tasks by session: the nice value alone counts"
fi

# The waiter's group read from its autogroup file: a session's group, no session's (the root
# group, an empty file), and a kernel without them (no file).
printf '/autogroup-12 nice 7\n' >"$work/group-session"
: >"$work/group-root"
for case in "session:7" "root:0" "none:"; do
  got=$(ahead_group_nice "$work/group-${case%%:*}")
  check "the group nice read from a ${case%%:*} group's file is '${case#*:}'" "read '$got'" \
    test "$got" == "${case#*:}"
done

# A job waited for. Its first step leaves three processes running under its policy (one in its
# session, one in a session of its own as apt's dpkg is, one in a session of its own left to
# init), says their numbers, and ends once it runs under the normal policy itself; a later step
# reports its own priority. Beside them, a process of this test's own under the idle policy.
own_nice=$(stat_field $$ 19)
own_group=$(sed 's/.* nice //' /proc/self/autogroup 2>/dev/null || true)
# A test run from no session's group (a service's, as a CI runner may be) reads nothing there: it
# runs in the root group, which weighs as nice 0 does, and the job's groups must weigh the same.
[[ -n $own_group || ! -r /proc/self/autogroup ]] || own_group=0
mkfifo "$work/lingering"
# shellcheck disable=SC2016,SC2317,SC2329  # expanded by the inner shell; run as the job
raised_job() {
  ahead_step bash -c 'sleep 300 & same=$!
    setsid sleep 300 & other=$!
    (setsid sleep 300 & echo $! >"$1.orphan")
    echo "$same $other $(<"$1.orphan")" >"$1"
    for ((look = 0; look < 900; look++)); do
      stat=$(</proc/$$/stat) && read -r -a fields <<<"${stat##*) }"
      [[ ${fields[38]} != 0 ]] || exit 0
      # Only root may raise a priority: elsewhere the wait itself is all there is to see.
      [[ $EUID == 0 || ! -f $AHEAD_WAITED ]] || exit 0
      sleep 0.1
    done
    echo "never raised" >&2
    exit 4' step "$work/lingering"
  ahead_step bash -c 'stat=$(</proc/$$/stat) && read -r -a fields <<<"${stat##*) }"
    echo "later: policy ${fields[38]} nice ${fields[16]} group $(sed "s/.* nice //" /proc/self/autogroup 2>/dev/null)"'
}
setsid chrt --idle 0 nice -n 19 sleep 300 &
bystander=$!
lingering+=("$bystander")
ahead raised "the waited-for system" raised_job
read -r -t 100 -a job_pids <"$work/lingering" || true
lingering+=("${job_pids[@]}")
# priority PID: "POLICY NICE GROUP_NICE" of the process PID.
priority() { echo "$(stat_field "$1" 41) $(stat_field "$1" 19) $(sed 's/.* nice //' "/proc/$1/autogroup" 2>/dev/null)"; }
kinds=("in the job's session" "in a session of its own" "in a session of its own, left to init")
check "the job's step left three processes" "it said: ${job_pids[*]:-nothing}" test "${#job_pids[@]}" == 3
for index in 0 1 2; do
  got=$(priority "${job_pids[index]:-0}" 2>&1 || true)
  check "before the wait, its process ${kinds[index]} runs under the idle policy at nice 19" "$got" \
    test "${got% *}" == "5 19"
done
status=0
made_ahead raised >"$work/said" 2>&1 || status=$?
said=$(cat "$work/said")
check "the waiter's first line says it waits, and for what" "said: $said" \
  test "${said%%$'\n'*}" == "  Waiting for the waited-for system, made ahead (now at this stage's priority)"
check "... then that it was made" "status $status, said: $said" grep -qxF "  Made ahead: the waited-for system" "$work/said"
if [[ $(id -u) == 0 ]]; then
  for index in 0 1 2; do
    got=$(priority "${job_pids[index]:-0}" 2>&1 || true)
    check "once waited for, its process ${kinds[index]} runs under the normal policy at the waiter's nice" \
      "$got (the waiter's nice: $own_nice)" test "${got% *}" == "0 $own_nice"
  done
  got=$(priority "${job_pids[0]:-0}" 2>&1 || true)
  check "... and the group of the step's session is the waiter's group's nice" "$got (the waiter's group: $own_group)" \
    test "${got##* }" == "$own_group"
  later=$(sed -n 's/^later: //p' "$work/logs/ahead-raised.log")
  check "a step started after the wait runs at the waiter's priority" "$later" \
    test "$later" == "policy 0 nice $own_nice group $own_group"
else
  echo "not root: only root may raise a priority, and the raise is not shown"
fi
got=$(priority "$bystander")
check "a process not the job's is left under the idle policy at nice 19" "$got" test "${got% *}" == "5 19"
kill "${lingering[@]}" 2>/dev/null || true
lingering=()

# A running step, stopped: it tells its pid through a pipe, so the test knows it has started.
mkfifo "$work/started"
# shellcheck disable=SC2016  # expanded by the inner shell
ahead long "the long system" ahead_step bash -c 'echo $$ >"$1"; exec sleep 300' long "$work/started"
long_pid=""
read -r -t 100 long_pid <"$work/started" || true
check "the long step runs" "it never said it started" kill -0 "${long_pid:-0}"
check "... and its job is said to run" "ahead_running says it does not" ahead_running long
# A job whose number has come back as another process's, one that is not this shell's child (a
# process left to init by a shell that ended), with no status written down: it no longer runs.
ghost_pid=$(bash -c 'sleep 300 >/dev/null & echo $!')
lingering+=("$ghost_pid")
ahead_pids[ghost]=$ghost_pid
# shellcheck disable=SC2317,SC2329  # run through check
not_running() { ! ahead_running "$1"; }
check "a job whose number is now a process not this shell's child does not run" \
  "pid $ghost_pid, parent $(stat_field "$ghost_pid" 4)" not_running ghost
stop_ahead
# shellcheck disable=SC2317,SC2329  # run through check
ended() { ! kill -0 "$1" 2>/dev/null; }
check "stop_ahead ended the running step" "pid $long_pid still runs" ended "${long_pid:-0}"
! ended "${long_pid:-0}" || long_pid=""
exit "$failed"
