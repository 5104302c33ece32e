#!/usr/bin/env bash
# build-scripts/fetch-sdl-source.sh given a destination it did not make: a folder that holds other files
# (a file, or only a hidden one) is refused with one line and left exactly as it was, before
# anything is fetched or installed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for content in "notes.txt" ".hidden"; do
  dest="$work/a folder é $content"
  mkdir -p "$dest/sub"
  echo keep >"$dest/$content"
  echo keep >"$dest/sub/file"
  before=$(cd "$dest" && find . -printf '%p %s\n' | sort)
  status=0
  bash "$here/../../build-scripts/fetch-sdl-source.sh" "$dest" >"$work/out" 2>"$work/err" || status=$?
  [[ $status == 2 ]] || fail "$content: exit status $status, not 2: $(cat "$work/err")"
  [[ ! -s $work/out && $(wc -l <"$work/err") == 1 ]] || fail "$content: not one line: $(cat "$work/out" "$work/err")"
  grep -qF "$dest" "$work/err" || fail "$content: the line does not name the folder: $(cat "$work/err")"
  [[ $(cd "$dest" && find . -printf '%p %s\n' | sort) == "$before" ]] || fail "$content: the folder changed"
  echo "refused, untouched: a folder holding $content"
done
