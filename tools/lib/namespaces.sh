# shellcheck shell=bash
# Sourced: the one way the project runs a script inside namespaces of its own (the minimal systems,
# the tests' isolation, the interruption table).
#
# in_namespaces STEP UNSHARE_OPTION... -- COMMAND...: runs COMMAND as the first process of a new PID
# namespace (and the other namespaces the options name: --mount, --net, --user ...), with
# VORONOI_NAMESPACE_STEP=STEP in its environment so that a script that re-runs itself knows which
# part it is, and returns COMMAND's exit status. The signal contract:
# - TERM, INT, HUP sent to the caller are passed on to COMMAND as the same signal, once COMMAND
#   has a trap for it: the kernel drops a signal sent from outside to a namespace's first process
#   that has no handler for it, so one that comes before COMMAND exists or has set that trap is
#   held until it has (its handlers are read from /proc), however long that takes. A terminal's
#   own signals reach COMMAND directly too, with the whole foreground group (and are dropped
#   before its traps, like any other): COMMAND must take a signal twice calmly.
# - COMMAND starts with every signal at its default, even when the caller runs in the background
#   (where bash would start it with INT ignored, for good). Being the namespace's first process,
#   it sees only the signals it traps: it must trap INT, TERM and HUP.
# - KILL of the caller: unshare dies with it (its parent-death signal), COMMAND with unshare
#   (--kill-child), and with COMMAND the kernel ends every process of the namespace.
# - unshare itself ignores INT, TERM and HUP, so that a closed terminal or a second Ctrl+C cannot
#   end it, and with it COMMAND, while COMMAND cleans up.
# - The status: COMMAND's exit code, or 128 + N when signal N ended it.
# The caller's own traps for TERM, INT, HUP and PIPE are replaced while it waits (PIPE ignored,
# so that a broken pipe on standard error does not end the wait).
in_namespaces() {
  local step=$1 options=()
  shift
  while (($#)) && [[ $1 != -- ]]; do
    options+=("$1")
    shift
  done
  shift
  (($#)) || { echo "in_namespaces: no command given" >&2; return 2; }
  _namespace_stop="" _namespace_sent="" _namespace_tied="" _namespace_first=""
  trap '' PIPE
  trap '_namespace_pass_on INT' INT
  trap '_namespace_pass_on TERM' TERM
  trap '_namespace_pass_on HUP' HUP
  (
    trap '' INT TERM HUP
    VORONOI_NAMESPACE_STEP=$step exec setpriv --pdeathsig KILL \
      unshare "${options[@]}" --pid --fork --kill-child --propagation unchanged \
      env --default-signal "$@"
  ) <&0 &
  _namespace_tied=$!
  local status=0
  # wait returns early for every trapped signal: wait again until unshare has ended. A signal
  # held for COMMAND is tried again every tenth of a second until it is passed on.
  while kill -0 "$_namespace_tied" 2>/dev/null; do
    if [[ -n $_namespace_stop && -z $_namespace_sent ]]; then
      _namespace_deliver
      [[ -n $_namespace_sent ]] || { sleep 0.1; continue; }
    fi
    wait "$_namespace_tied" && status=0 || status=$?
  done
  wait "$_namespace_tied" && status=0 || status=$?
  trap - INT TERM HUP PIPE
  return "$status"
}

# shellcheck disable=SC2317,SC2329  # run by the traps above
_namespace_pass_on() {
  _namespace_stop=$1 _namespace_sent=""
  _namespace_deliver
}

# Sends the held signal to COMMAND if it exists and catches it; sets _namespace_sent once sent.
_namespace_deliver() {
  [[ -n $_namespace_tied ]] || return 0
  if [[ -z $_namespace_first ]]; then
    # The kernel ends the list with a space, not a newline: read fails at its end, having read it.
    _namespace_first=""
    { read -r _namespace_first <"/proc/$_namespace_tied/task/$_namespace_tied/children"; } 2>/dev/null || true
    _namespace_first=${_namespace_first%% *}
  fi
  [[ -n $_namespace_first ]] || return 0
  _namespace_catches "$_namespace_first" "$_namespace_stop" || return 0
  kill -s "$_namespace_stop" "$_namespace_first" 2>/dev/null || true
  _namespace_sent=1
}

# _namespace_catches PID SIGNAL: whether process PID has a handler for SIGNAL (SigCgt, a mask in
# hexadecimal whose bit N - 1 stands for signal N).
_namespace_catches() {
  local line caught=""
  { while read -r line; do
    [[ $line != SigCgt:* ]] || caught=${line#SigCgt:}
  done <"/proc/$1/status"; } 2>/dev/null || true
  [[ $caught =~ ^[[:space:]]*([[:xdigit:]]+)$ ]] || return 1
  (((16#${BASH_REMATCH[1]} >> ($(kill -l "$2") - 1)) & 1))
}

# end_namespace GRACE: for COMMAND's clean-up, as the namespace's first process: every other
# process of the namespace is asked to end (TERM) and, GRACE seconds later (0: at once), made to
# (KILL). Returns once none is left, or after 10 s more. kill -1 from the first process reaches
# the processes of its namespace alone.
end_namespace() {
  local tenths
  if (($1 > 0)); then
    kill -s TERM -- -1 2>/dev/null || true
    for ((tenths = 0; tenths < $1 * 10; tenths++)); do
      kill -0 -- -1 2>/dev/null || break
      sleep 0.1
    done
  fi
  kill -s KILL -- -1 2>/dev/null || true
  for ((tenths = 0; tenths < 100; tenths++)); do
    kill -0 -- -1 2>/dev/null || return 0
    sleep 0.1
  done
}
