#!/usr/bin/env bash
# The namespace helper's signal contract (tools/lib/namespaces.sh), from each sender: INT, TERM
# and HUP sent to the caller alone (a kill) and to the caller's whole process group (a terminal)
# reach COMMAND as that signal, COMMAND cleans up undisturbed and the caller returns its status
# (128 + N here, as COMMAND exits; 3 when it exits 3 unasked); one sent to the caller once COMMAND
# exists but before it has set its traps is held and passed on once it has (the kernel drops a
# signal from outside to a namespace's first process with no handler for it); KILL of the caller
# ends COMMAND and every process of its namespace.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lib=$here/../../tools/lib
work=$(mktemp -d)
caller=""
cleanup() {
  [[ -z $caller ]] || kill -s KILL -- "-$caller" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

namespaces=()
[[ $(id -u) == 0 ]] || namespaces=(--user --map-root-user)
if ! error=$(unshare "${namespaces[@]}" --pid --fork true 2>&1); then
  [[ $(id -u) == 0 ]] || { echo "namespace_signals_test: no namespaces for this user ($error): not run" >&2; exit 77; }
  fail "unshare: $error"
fi

# The command: says when its traps are set, writes each signal it takes, and on the first cleans
# up (a pause, long enough for anything that ends it early to show) and exits 128 + N. A child
# of its own waits meanwhile. exit-3: it exits 3 once ready. early: before its traps it says so
# and waits for LOG.go, which the test makes once the caller has acted on the signal it sent.
cat >"$work/command.sh" <<'EOF'
log=$1
if [[ $2 == early ]]; then
  echo early >>"$log"
  until [[ -e $log.go ]]; do sleep 0.1; done
fi
stopping=""
stop() {
  echo "$1" >>"$log"
  [[ -z $stopping ]] || return 0
  stopping=1
  sleep 0.5
  echo cleaned >>"$log"
  exit "$2"
}
trap 'stop INT 130' INT
trap 'stop TERM 143' TERM
trap 'stop HUP 129' HUP
sleep 600 &
echo ready >>"$log"
[[ $2 != exit-3 ]] || exit 3
while :; do wait; done
EOF

# The caller: in_namespaces, with a line in CALLER_LOG each time it has acted on a signal (its
# handler, run by its trap, has returned), which the early row waits for.
cat >"$work/caller.sh" <<'EOF'
source "$1"
shift
eval "$(declare -f _namespace_pass_on | sed '1s/^_namespace_pass_on /_namespace_pass_on_unseen /')"
_namespace_pass_on() {
  _namespace_pass_on_unseen "$@"
  echo "acted on $1" >>"$CALLER_LOG"
}
status=0
in_namespaces signals "$@" || status=$?
echo "$status" >"$STATUS"
EOF

# launch MODE [LINE]: the caller in a process group of its own, as a terminal's job, once the
# command has written LINE (ready unless given); sets caller.
launch() {
  rm -f "$work/log" "$work/log.go" "$work/status" "$CALLER_LOG"
  set -m
  bash "$work/caller.sh" "$lib/namespaces.sh" "${namespaces[@]}" -- \
    bash "$work/command.sh" "$work/log" "$1" </dev/null &
  caller=$!
  set +m
  for _ in {1..300}; do
    ! grep -qx "${2:-ready}" "$work/log" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "the command did not start in 30 s"
}
export STATUS=$work/status CALLER_LOG=$work/caller.log

# The caller's end, within 30 s; sets status.
ended() {
  for _ in {1..300}; do
    kill -0 "$caller" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$caller" 2>/dev/null && fail "$1: the caller still waits 30 s on: $(cat "$work/log")"
  wait "$caller" 2>/dev/null || true
  caller=""
  status=$(cat "$work/status" 2>/dev/null) || status="none"
}

# The processes below process $1, itself included.
tree() {
  local children=() child file
  echo "$1"
  for file in "/proc/$1/task/"*/children; do
    # The kernel ends the list with a space, not a newline: read fails at its end, having read it.
    read -r -a children 2>/dev/null <"$file" || true
    for child in "${children[@]}"; do tree "$child"; done
  done
}

echo "== INT, TERM and HUP from each sender"
for sender in caller group; do
  for signal in INT TERM HUP; do
    launch wait
    if [[ $sender == caller ]]; then kill -s "$signal" "$caller"; else kill -s "$signal" -- "-$caller"; fi
    row="$signal to the $sender"
    ended "$row"
    expected=$((128 + $(kill -l "$signal")))
    [[ $status == "$expected" ]] || fail "$row: status $status, not $expected: $(cat "$work/log")"
    # From the group it comes twice: from the terminal and passed on.
    taken=$(grep -vx -e ready -e cleaned "$work/log" | sort -u | paste -sd' ')
    [[ $taken == "$signal" ]] || fail "$row: the command took '$taken', not $signal"
    grep -qx cleaned "$work/log" || fail "$row: the command was ended before its clean-up"
    echo "$row: passed on, cleaned up, status $status"
  done
done

echo "== TERM to the caller before the command has set its traps"
# The command sets its traps only once the caller has acted on the signal: lost there, passed on
# at once, it never comes, and the caller waits on.
launch early early
kill -s TERM "$caller"
for _ in {1..300}; do
  ! grep -qx "acted on TERM" "$CALLER_LOG" 2>/dev/null || break
  sleep 0.1
done
grep -qx "acted on TERM" "$CALLER_LOG" 2>/dev/null || fail "early TERM: not acted on in 30 s"
: >"$work/log.go"
ended "early TERM"
taken=$(grep -vx -e early -e ready -e cleaned "$work/log" | paste -sd' ')
[[ $status == 143 ]] || fail "early TERM: status $status, not 143: $(cat "$work/log")"
[[ $taken == TERM ]] || fail "early TERM: the command took '$taken', not TERM once"
grep -qx cleaned "$work/log" || fail "early TERM: the command was ended before its clean-up"
echo "early TERM: held until the command's traps were set, passed on, cleaned up, status $status"

echo "== the command's own status"
launch exit-3
ended "exit 3"
[[ $status == 3 ]] || fail "a command that exits 3: status $status"
echo "status 3"

echo "== KILL of the caller"
launch wait
mapfile -t processes < <(tree "$caller")
((${#processes[@]} >= 4)) || fail "not the caller, unshare, the command and its child: ${processes[*]}"
disown "$caller"  # its end is seen below, without the shell's notice of a killed job
kill -s KILL "$caller"
ended "KILL"
for _ in {1..100}; do
  left=()
  for pid in "${processes[@]}"; do
    [[ ! -e /proc/$pid ]] || [[ $(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null) == Z ]] || left+=("$pid")
  done
  ((${#left[@]})) || break
  sleep 0.1
done
((${#left[@]} == 0)) || fail "KILL of the caller left: $(for pid in "${left[@]}"; do tr '\0' ' ' <"/proc/$pid/cmdline"; echo; done)"
echo "the caller, unshare, the command and its child all ended"
echo "PASS"
