#!/usr/bin/env bash
# stages_test.sh: the test command's stages are declared once (tools/run-tests.sh) and everything
# that lists them comes from, or agrees with, those declarations: every stage_ function is
# declared and every declared stage has its function; --help lists them in order; the stage
# table of docs/testing.md is what --table makes, and its list of what each stage checks names
# the same stages in the same order; a stage named alone runs after the stages it needs, each
# once; an unknown stage is refused with status 2. Reads and prints only: nothing is built or
# installed (--plan does neither).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
script=$root/tools/run-tests.sh
doc=$root/docs/testing.md
failed=0
# same WHAT GOT WANTED
same() {
  if [[ $2 == "$3" ]]; then
    echo "ok: $1"
  else
    printf 'FAILED: %s\n  got:    %s\n  wanted: %s\n' "$1" "$2" "$3" >&2
    failed=1
  fi
}

help=$(bash "$script" --help)
# The declared stages, in order, as --help lists them (two spaces, then the name).
mapfile -t declared < <(sed -n 's/^  \([a-z0-9]*\) .*/\1/p' <<<"$help")
mapfile -t functions < <(sed -n 's/^stage_\([a-z0-9]*\)() {.*/\1/p' "$script")
same "some stages are declared (${#declared[@]})" "$((${#declared[@]} > 5))" 1
same "every stage_ function is a declared stage, in the same order" "${functions[*]}" "${declared[*]}"

table=$(bash "$script" --table)
in_doc=$(sed -n '/^<!-- stages: /,/^<!-- end of stages -->/p' "$doc" | sed '1d;$d')
if [[ $in_doc == "$table" ]]; then
  echo "ok: docs/testing.md's stage table is what --table makes"
else
  echo "FAILED: docs/testing.md's stage table is not what --table makes (bash tools/run-tests.sh --table):" >&2
  diff <(echo "$table") <(echo "$in_doc") >&2 || true
  failed=1
fi
# shellcheck disable=SC2016  # the backquotes are Markdown's
mapfile -t in_table < <(sed -n 's/^| `\([a-z0-9]*\)` |.*/\1/p' <<<"$table")
same "the table has a row for each stage, in order" "${in_table[*]}" "${declared[*]}"
mapfile -t described < <(awk '/^What each stage checks:/ {on = 1; next} on && /^- `/ {
    sub(/^- `/, ""); sub(/`.*/, ""); print } on && /^#/ {exit}' "$doc")
same "docs/testing.md says what each stage checks, in order" "${described[*]}" "${declared[*]}"

# Stage lists -> the stages that run, as --plan gives them.
declare -A plans=(
  [suite]="build suite"
  [tidy format]="build format tidy"
  [web suite]="build suite web"
  [shellcheck]="shellcheck"
  [debian]="debian"
  [suite build]="build suite"
)
# Each list through --stages, which looks no package up; --plan, which does, names the same
# stages for one of them.
for names in "${!plans[@]}"; do
  # shellcheck disable=SC2086  # the stage names, a word each
  ran=$(bash "$script" --stages $names)
  same "run-tests.sh $names runs its stages and what they need, in order" "$ran" "${plans[$names]}"
done
plan=$(bash "$script" --plan suite)
same "--plan names the stages --stages names" "$(sed -n 's/^Stages: //p' <<<"$plan")" \
  "$(bash "$script" --stages suite)"

# The time a stage last took in a build folder, from its build/stage-times, in --plan: a copy of
# the script with a build folder of its own, asked about stages that install nothing.
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/tools" "$copy/build"
cp -r "$root/tools/run-tests.sh" "$root/tools/lib" "$copy/tools/"
printf 'shellcheck 5\nformat 3\nshellcheck 7\n' >"$copy/build/stage-times"
last=$(bash "$copy/tools/run-tests.sh" --plan shellcheck | sed -n 's/^Last time in this build folder: //p')
same "--plan says the stage's last time, its newest record" "$last" "shellcheck 7s"
rm "$copy/build/stage-times"
last=$(bash "$copy/tools/run-tests.sh" --plan shellcheck | sed -n 's/^Last time in this build folder: //p')
same "--plan says no time where the build folder has none" "$last" ""
status=0
bash "$script" no-such-stage >/dev/null 2>&1 || status=$?
same "an unknown stage is refused with status 2" "$status" 2
exit "$failed"
