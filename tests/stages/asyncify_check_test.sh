#!/usr/bin/env bash
# The page's asyncify check (web/asyncify_check.cmake) against the page as the build links it: it
# passes the tree's own list and refuses a list that lacks a function on the way to a pause or
# names one the program does not have, each with its own message. Usage:
#   asyncify_check_test.sh WEB_PROJECT_FOLDER
set -euo pipefail
project=$(realpath "$1")
here=$(dirname "${BASH_SOURCE[0]}")
root=$(realpath "$here/../..")
link=$project/web/page-link.txt
[[ -f $link ]] || { echo "FAIL: no $link: build the page first" >&2; exit 1; }
work=$(mktemp -d)
pids=()
# Each case's link under timeout, which ends its whole process group (emcc's node, wasm-ld and
# wasm-opt) when stopped; the clean-up stops the ones still running.
trap '((${#pids[@]} == 0)) || kill "${pids[@]}" 2>/dev/null || true; wait; rm -rf "$work"' EXIT
list=$root/web/asyncify-only.txt

# Each case: a name, the list's lines, and the message a refusal must give ("" for a pass).
cases=(
  "the tree's list" "$(cat "$list")" ""
  "without the buffer swap" "$(grep -vx Emscripten_GLES_SwapWindow "$list")"
  "lacks functions that pause:.*Emscripten_GLES_SwapWindow .it calls emscripten_sleep"
  "without the frame loop" "$(grep -vx main "$list")" "lacks functions that pause:.*main .it calls SDL_Delay"
  "with SDL_Delay renamed" "$(sed 's/^SDL_Delay$/SDL_Sleep/' "$list")"
  "names what the program does not have:.*non-existing function name: '?SDL_Sleep"
)
# The cases' links run side by side, each in a folder of its own: each is mostly one process.
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  mkdir "$work/$i"
  printf '%s\n' "${cases[i + 1]}" >"$work/$i/list.txt"
  timeout 600 cmake "-DLINK=$link" "-DLIST=$work/$i/list.txt" "-DWORK=$work/$i/links" \
    -P "$root/web/asyncify_check.cmake" >"$work/$i/out" 2>&1 &
  pids+=($!)
done
failed=0
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  name=${cases[i]} expected=${cases[i + 2]}
  status=0
  wait "${pids[i / 3]}" || status=$?
  out=$(cat "$work/$i/out")
  # CMake wraps its messages: the match is on the message as one line.
  flat=$(tr -s ' \n' '  ' <<<"$out")
  if [[ -z $expected && $status == 0 ]] ||
    [[ -n $expected && $status != 0 && $flat =~ $expected ]]; then
    echo "ok: $name: ${expected:+refused, }status $status"
  else
    echo "FAIL: $name: status $status, expected ${expected:-a pass}; output: $out" >&2
    failed=1
  fi
done
exit "$failed"
