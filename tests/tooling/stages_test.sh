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

# --table writes the table into a page in place: into a copy of docs/testing.md it changes nothing
# when the page agrees with the declarations, and into a page whose table lost a row it writes
# the page back whole.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$doc" "$work/testing.md"
bash "$script" --table "$work/testing.md" >/dev/null
if cmp -s "$doc" "$work/testing.md"; then
  echo "ok: docs/testing.md's stage table is what --table writes"
else
  echo "FAILED: docs/testing.md's stage table is not what --table writes (run bash tools/run-tests.sh --table):" >&2
  diff "$work/testing.md" "$doc" >&2 || true
  failed=1
fi
# shellcheck disable=SC2016  # the backquotes are Markdown's
grep -v '^| `tidy` |' "$doc" >"$work/stale.md"
bash "$script" --table "$work/stale.md" >/dev/null
same "--table writes a missing row back, leaving the rest of the page as it was" "$(cmp -s "$doc" "$work/stale.md" && echo same)" same
printf '# No table\n' >"$work/unmarked.md"
status=0
bash "$script" --table "$work/unmarked.md" >/dev/null 2>&1 || status=$?
same "--table refuses a page without its markers, with status 2" "$status" 2
printf '# Half a table\n<!-- stages: made by run-tests.sh --table -->\n| a row |\n' >"$work/half.md"
cp "$work/half.md" "$work/half-before.md"
status=0
bash "$script" --table "$work/half.md" >/dev/null 2>&1 || status=$?
same "--table refuses a page with a start marker and no end marker, with status 2, leaving it" \
  "$status $(cmp -s "$work/half.md" "$work/half-before.md" && echo left)" "2 left"
table=$(sed -n '/^<!-- stages: /,/^<!-- end of stages -->/p' "$work/testing.md" | sed '1d;$d')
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
copy=$work/copy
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

# Mistakes in a declaration, each in a copy of the test command with one stage declared after the
# others, as CONTRIBUTING.md's "Adding a stage" says: each is refused, naming the stage and what is
# wrong. On PATH an apt-get that plans but installs nothing, so that a refusal that did not come
# could not install anything either.
scratch=$(mktemp -d)
trap 'rm -rf "$work" "$scratch"' EXIT
mkdir "$scratch/bin"
apt_get=$(command -v apt-get)
printf '#!/bin/sh\ncase " $* " in *" -s "*) exec "%s" "$@" ;; esac\necho "apt-get $*: no install from a test" >&2\nexit 100\n' \
  "$apt_get" >"$scratch/bin/apt-get"
chmod +x "$scratch/bin/apt-get"
# declared WHAT STATUS TEXT DECLARATION ARGUMENT...: runs the copy with DECLARATION added and
# checks its status and that its output holds TEXT.
declared() {
  local what=$1 wanted=$2 text=$3 declaration=$4 copy=$scratch/copy output status=0
  shift 4
  rm -rf "$copy"
  mkdir "$copy"
  cp -r "$root/tools" "$copy/tools"
  awk -v line="$declaration" '/^usage\(\) \{/ { print line; print "stage_extra() { echo extra ran; }" } { print }' \
    "$script" >"$copy/tools/run-tests.sh"
  output=$(PATH=$scratch/bin:$PATH bash "$copy/tools/run-tests.sh" "$@" 2>&1) || status=$?
  if [[ $output != *"$text"* || $output == *"no install from a test"* ]]; then
    output="(output: ${output//$'\n'/ | })"
  else
    output=""
  fi
  same "$what$output" "$status" "$wanted"
}
reason='"coreutils: what every system has"'
declared "a stage declared as CONTRIBUTING.md says is planned after what it needs" 0 \
  "Stages: shellcheck extra" "stage extra shellcheck 'An extra stage' $reason" --plan extra
declared "a need that is no stage declared before is refused" 2 "stage 'extra': it needs 'shelcheck'" \
  "stage extra shelcheck 'An extra stage' $reason" --help
declared "a stage declared twice is refused" 2 "stage 'shellcheck': declared twice" \
  "stage shellcheck '' 'Another shellcheck' $reason" --help
declared "a name outside the rule is refused" 2 "stage 'extra_one': a stage's name is lower-case" \
  "stage extra_one '' 'An extra stage' $reason" --help
declared "a package without a reason is refused" 2 "stage 'extra': the package 'coreutils' has no reason" \
  "stage extra '' 'An extra stage' coreutils" --help
for mode in --plan install; do
  arguments=(extra)
  [[ $mode == install ]] || arguments=("$mode" extra)
  declared "a package the release does not have is refused at $mode" 1 \
    "stage 'extra' needs the package 'no-such-package-x', which this Debian release does not have" \
    "stage extra '' 'An extra stage' 'no-such-package-x: misspelt'" "${arguments[@]}"
done
# --install (as the systems stage prepares its systems) installs and runs no stage; the stage named
# alone runs, which shows the check can tell.
declared "--install installs what the stage needs" 0 "Everything these stages need is installed: extra" \
  "stage extra '' 'An extra stage' $reason" --install extra
for arguments in "--install extra" "extra"; do
  # shellcheck disable=SC2086  # the words of the case
  ran=$(PATH=$scratch/bin:$PATH bash "$scratch/copy/tools/run-tests.sh" $arguments 2>&1) || true
  same "the stage runs with '$arguments' only without --install" "$([[ $ran == *"extra ran"* ]] && echo yes || echo no)" \
    "$([[ $arguments == --install* ]] && echo no || echo yes)"
done
exit "$failed"
