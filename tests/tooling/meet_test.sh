#!/usr/bin/env bash
# tools/lib/meet.sh's meeting points, on stand-in parties in a scratch folder: a party waits at a
# point until every other has come to it, goes on once they have (also one that came and then
# left), and fails with one line, not waiting for ever, for one that left without coming.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../tools/lib/meet.sh
source "$here/../../tools/lib/meet.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
pid=""
trap '[[ -z $pid ]] || kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# A party in the background: meets, then writes what it found there. Bounded from outside, so
# that a meet that never returns fails the test rather than hang it.
party() {
  local dir=$1 self=$2
  shift 2
  # shellcheck disable=SC2016  # expanded by the inner shell
  timeout 120 bash -c 'source "$1"; dir=$2; shift 2; meet "$dir" "$@" && ls "$dir" >"$dir/seen-$2"' \
    party "$here/../../tools/lib/meet.sh" "$dir" built "$self" "$@"
}

# Waits: b is not there yet, so a is still at the point once it has said it came there; a goes
# on once b comes, and what it found then holds b's arrival.
mkdir "$work/wait"
party "$work/wait" a b 2>"$work/wait.err" &
pid=$!
until [[ -e $work/wait/built-a ]]; do
  kill -0 "$pid" 2>/dev/null || fail "a ended before it came to the point: $(cat "$work/wait.err")"
  sleep 0.1
done
[[ ! -e $work/wait/seen-a ]] || fail "a went on before b came"
meet "$work/wait" built b a
wait "$pid" || fail "a failed at the point: $(cat "$work/wait.err")"
pid=""
grep -qx built-b "$work/wait/seen-a" || fail "a went on before b came: it found $(cat "$work/wait/seen-a")"
echo "ok: a waits at the point until b comes, then goes on"

# Came, then left: the meeting still holds.
mkdir "$work/came"
: >"$work/came/built-b"
leave "$work/came" b
party "$work/came" a b || fail "a refuses a party that came to the point and then left"
echo "ok: a party that came and then left counts as come"

# Left without coming: refused with one line naming it.
mkdir "$work/left"
leave "$work/left" b
status=0
party "$work/left" a b 2>"$work/left.err" || status=$?
[[ $status == 1 && $(cat "$work/left.err") == "meet: b ended before it came to built" ]] ||
  fail "a party that left without coming: status $status, $(cat "$work/left.err")"
echo "refused: $(cat "$work/left.err")"
echo "PASS"
