#!/usr/bin/env bash
# need_packages (tools/lib/deps.sh) on stand-in apt-get, apt-cache and dpkg-query: it installs
# only the missing packages, and tells dpkg not to sync each file where CI is set alone (a CI
# runner's machine), never on a person's machine, where CI is unset or empty.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# apt-get records each install's words, one a line, and marks its packages installed; its
# simulation plans each package named.
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
if [[ " $* " == *" -s "* ]]; then
  for word in "$@"; do [[ $word == -* || $word == install ]] || echo "Inst $word (1 stand-in [amd64])"; done
  exit 0
fi
[[ $1 != update ]] || exit 0
printf '%s\n' "$@" >"$STANDIN/install-$$"
for word in "$@"; do [[ $word == -* || $word == install || $word == *=* ]] || echo "$word" >>"$STANDIN/installed"; done
EOF
cat >"$work/bin/apt-cache" <<'EOF'
#!/usr/bin/env bash
echo "Size: 1000"
echo "Installed-Size: 4"
EOF
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
grep -qx -- "${*: -1}" "$STANDIN/installed" 2>/dev/null && printf 'install ok installed'
exit 0
EOF
# As root, so that no sudo is asked for.
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
chmod +x "$work/bin/"*

# CI's value -> whether the install is told --force-unsafe-io
cases=("true yes" "1 yes" "unset no" "empty no")
for entry in "${cases[@]}"; do
  read -r ci want <<<"$entry"
  run=$work/$ci
  mkdir "$run"
  echo already-here >"$run/installed"
  (
    cd "$run"
    export STANDIN=$run PATH=$work/bin:$PATH
    case $ci in
      unset) unset CI ;;
      empty) export CI="" ;;
      *) export CI=$ci ;;
    esac
    # shellcheck source=../../tools/lib/deps.sh
    source "$here/../../tools/lib/deps.sh"
    need_packages already-here first second </dev/null 2>"$run/err"
  ) || fail "CI $ci: need_packages failed: $(cat "$run/err")"
  installs=("$run"/install-*)
  [[ ${#installs[@]} == 1 ]] || fail "CI $ci: ${#installs[@]} installs, not one"
  words=$(cat "${installs[0]}")
  [[ $(grep -cx -e first -e second -e already-here <<<"$words") == 2 && $words != *already-here* ]] ||
    fail "CI $ci: the install asked for: $words"
  told=no
  ! grep -qx -- 'DPkg::Options::=--force-unsafe-io' <<<"$words" || told=yes
  [[ $told == "$want" ]] || fail "CI $ci: dpkg told not to sync: $told, not $want ($words)"
  echo "CI $ci: first and second installed, dpkg told not to sync: $told"
done
echo "PASS"
