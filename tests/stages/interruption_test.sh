#!/usr/bin/env bash
# interruption_test.sh TARBALL [MODE]: tools/debian-system.sh stopped by a signal in each of its phases,
# as a person or a machine stops it, with its standard error into a pipe (as the systems stage
# has it): on a machine, and inside a minimal system whose mounts propagate to the machine's
# (made like a chroot of the machine's, with rbind copies of /dev and /sys). TARBALL is a minimal
# system made by the script (build/systems/SUITE.tar), reused by every row. MODE (host or nested)
# runs that mode's rows alone, in namespaces of their own: two such runs can go side by side. As root.
#
# After every row: no process is left, the mount table is what it was before the row (no mount
# left, none taken down), no minimal system is left in build/systems (a SIGKILL leaves its files,
# which the next run sweeps: checked by that run), and the stand-ins for the outer /dev, /dev/pts,
# /dev/shm and /sys/fs/cgroup hold their files.
#
# The test runs in mount and PID namespaces of its own, tied to it, with a private view of the
# machine's root as its root (tools/lib/private-view.sh, as tools/lib/isolated.sh has it), also
# when it runs inside a chroot: every mount it sees is a private copy, and its /dev and
# /sys/fs/cgroup are stand-ins mounted over them there, so that a fault takes down or deletes the
# stand-ins, never a mount or file of the machine's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(cd "$here/../.." && pwd)
# shellcheck source=../../tools/lib/private-view.sh
source "$project/tools/lib/private-view.sh"
# shellcheck source=../../tools/lib/debian-archive.sh
source "$project/tools/lib/debian-archive.sh"
# shellcheck source=../../tools/lib/namespaces.sh
source "$project/tools/lib/namespaces.sh"
case ${VORONOI_NAMESPACE_STEP:-}/${VORONOI_INTERRUPTION_STEP:-} in
  /)
    [[ $(id -u) == 0 ]] || { echo "interruption_test: needs root (namespaces, chroot)" >&2; exit 2; }
    tarball=$(realpath "${1:?usage: interruption_test.sh TARBALL [host|nested]}")
    [[ -f $tarball ]] || { echo "interruption_test: no $tarball" >&2; exit 2; }
    [[ ${2:-} =~ ^(|host|nested)$ ]] || { echo "interruption_test: no mode '$2' (host or nested)" >&2; exit 2; }
    status=0
    in_namespaces interruption-view --mount -- "$BASH" "$here/interruption_test.sh" "$tarball" "${2:-}" || status=$?
    exit "$status"
    ;;
  interruption-view/)
    unset VORONOI_NAMESPACE_STEP
    view=$(private_view /)
    mount -t proc proc "$view/proc"  # this namespace's processes
    # shellcheck disable=SC2016  # expanded by the inner shell
    VORONOI_INTERRUPTION_STEP=inside exec chroot "$view" /bin/bash -c 'cd "$1" && shift && exec "$@"' \
      interruption "$PWD" "$BASH" "$here/interruption_test.sh" "$1" "$2"
    ;;
esac
unset VORONOI_INTERRUPTION_STEP
# kill -1 below reaches this namespace's processes alone.
(($$ == 1)) || { echo "interruption_test: not the first process of a PID namespace" >&2; exit 2; }
tarball=$1
modes=(host nested)
[[ -z ${2:-} ]] || modes=("$2")
suite=$(basename "$tarball" .tar)
# The rows' folders are on the tarball's file system, so that it is linked rather than copied.
work=$(mktemp -d "$(dirname "$(dirname "$tarball")")/interruption.XXXXXX")
outer=$work/outer
debian_archive

cleanup() {
  local status=$?
  trap '' INT TERM HUP PIPE
  set +e
  end_namespace 0
  # The outer system's copies leave the stand-ins' peer groups first: unmounted as they are, they
  # would take the stand-ins down with them.
  for mount in dev sys proc; do mount --make-rprivate "$outer/$mount" 2>/dev/null; done
  remove_unmounted "$work" "interruption_test: $work" --unmount
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The stand-ins, as a machine whose mounts are shared (systemd's): /dev with its nodes, ptys and
# /dev/shm, and /sys/fs/cgroup with a mount below it, each with a file a fault would delete.
mount -t tmpfs -o mode=0755 standin-dev /dev
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
  IFS=: read -r name major minor <<<"$node"
  mknod -m 0666 "/dev/$name" c "$major" "$minor"
done
mkdir /dev/pts /dev/shm
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 standin-pts /dev/pts
ln -s pts/ptmx /dev/ptmx
ln -s /proc/self/fd /dev/fd
mount -t tmpfs -o mode=1777 standin-shm /dev/shm
canaries=(/dev/canary /dev/shm/canary)
if [[ -d /sys/fs/cgroup ]]; then
  mount -t tmpfs standin-cgroup /sys/fs/cgroup
  mkdir /sys/fs/cgroup/unified
  mount -t tmpfs standin-unified /sys/fs/cgroup/unified
  canaries+=(/sys/fs/cgroup/canary /sys/fs/cgroup/unified/canary)
fi
for canary in "${canaries[@]}"; do echo "$canary" >"$canary"; done
mount --make-rshared /

# checkout DIR [--with-system]: a checkout of the script (the tools it runs) at DIR, whose path
# has spaces and non-ASCII letters; with the minimal system already made, or without (debootstrap
# runs).
checkout() {
  mkdir -p "$1/tools/lib" "$1/build/systems"
  cp "$project/tools/debian-system.sh" "$1/tools/"
  cp "$project/tools/lib/"*.sh "$1/tools/lib/"
  [[ ${2:-} != --with-system ]] || ln "$tarball" "$1/build/systems/$suite.tar"
}
made=/work/made\ ü
fresh=/work/fresh\ é
checkout "$work$made" --with-system
checkout "$work$fresh"

# The clean-up's grace before it kills what ignores TERM, shorter than its 5 s: every row's
# command leaves such a process. Still longer than the 0.5 s between INT-twice's two signals, so
# that the second comes during the clean-up.
export VORONOI_STOP_GRACE=2

in_outer() {
  chroot "$outer" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    VORONOI_STOP_GRACE="$VORONOI_STOP_GRACE" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
# The outer minimal system, its mounts made as a machine's chroot has them: shared, so that every
# mount below them would propagate to the stand-ins and an unmount take them down.
if [[ " ${modes[*]} " == *" nested "* ]]; then
  mkdir -p "$outer"
  tar -C "$outer" -xf "$tarball"
  minimal_system_sources "$outer" "$suite" "$DEBIAN_URI"
  mount --rbind /dev "$outer/dev"
  mount --rbind /sys "$outer/sys"
  mount --bind /proc "$outer/proc"
  if ! { in_outer apt-get update -q && in_outer apt-get install -y -q --no-install-recommends debootstrap; } \
    >"$work/outer-apt.log" 2>&1; then
    fail "debootstrap does not install in the outer system: $(tail -n 20 "$work/outer-apt.log")"
  fi
  checkout "$outer$made" --with-system
  checkout "$outer$fresh"
fi

# What the command inside does in each phase: a wait, with a child that ignores the signals that
# ask it to stop; or the install of a small package, held in apt's hook before dpkg (the mark
# /work/installing says it is there) until the signal comes. ctrl-c-install runs the install in a
# session of its own, as at a terminal, whose Ctrl+C reaches apt-get and the shell alone.
hold='echo "DPkg::Pre-Invoke {\"touch /work/installing; exec sleep 600\";};" >/etc/apt/apt.conf.d/99held'
declare -A inner=(
  [debootstrap]="true"
  [install]="$hold"' && source tools/lib/deps.sh && need_packages hello && echo "went on" && sleep 600'
  [inside]='(trap "" INT TERM HUP; exec sleep 600) & touch /work/started && sleep 600'
  [ctrl-c-install]="$hold"' && setsid -w bash -c "source tools/lib/deps.sh && need_packages hello && echo went on"'
)

# The command line of process $1, its words joined by spaces.
command_line() {
  local words=()
  mapfile -d '' words 2>/dev/null <"/proc/$1/cmdline" || return 1
  echo "${words[*]}"
}
# The processes of this namespace but this one, with their states and command lines.
others() {
  local entry pid stat
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    [[ $pid != 1 && $pid != "$BASHPID" ]] || continue
    read -r stat 2>/dev/null <"$entry/stat" || continue
    echo "$pid ${stat##*) }: $(command_line "$pid")"
  done
}
# A process of this namespace whose command line matches the pattern $1.
find_process() {
  local entry line
  for entry in /proc/[0-9]*; do
    line=$(command_line "${entry#/proc/}") || continue
    # shellcheck disable=SC2053  # $1 is a pattern
    [[ $line != $1 ]] || { echo "${entry#/proc/}"; return 0; }
  done
  return 1
}
# The process group of process $1.
group_of() {
  local stat
  read -r stat <"/proc/$1/stat"
  read -r _ _ group _ <<<"${stat##*) }"
  echo "$group"
}

# launch MODE CHECKOUT COMMAND...: debian-system.sh from CHECKOUT (a path inside the outer system
# in mode nested) in a process group of its own, as a terminal's job, its output and standard error
# into tee; sets top (the script's process), group and reader, and the status file.
launch() {
  local mode=$1 dir=$2
  shift 2
  rm -f "$work/status" "$work/out"
  set -m
  if [[ $mode == host ]]; then
    (
      trap : INT TERM HUP
      set +e
      cd "$work$dir" && bash tools/debian-system.sh "$@"
      echo "$?" >"$work/status"
    ) </dev/null 2>&1 | tee "$work/out" >/dev/null &
  else
    (
      trap : INT TERM HUP
      set +e
      # shellcheck disable=SC2016  # expanded inside the outer system
      in_outer bash -c 'cd "$1" && shift && exec bash tools/debian-system.sh "$@"' outer "$dir" "$@"
      echo "$?" >"$work/status"
    ) </dev/null 2>&1 | tee "$work/out" >/dev/null &
  fi
  reader=$!
  set +m
  group=$(group_of "$reader")
  top=""
  for _ in {1..100}; do
    top=$(cat "/proc/$group/task/$group/children" 2>/dev/null) || top=""
    top=${top%% *}
    [[ -z $top ]] || break
    sleep 0.05
  done
  [[ -n $top ]] || fail "debian-system.sh did not start"
}

# Waits up to 180 s for the phase to begin.
wait_for_phase() {
  local phase=$1 systems=$2 mark
  case $phase in
    debootstrap) mark="$systems/make-*/root/debootstrap" ;;
    inside) mark="$systems/run-*/root/work/started" ;;
    install | ctrl-c-install) mark="$systems/run-*/root/work/installing" ;;
  esac
  for _ in {1..1800}; do
    kill -0 "$reader" 2>/dev/null || fail "debian-system.sh ended before the $phase phase: $(cat "$work/out")"
    compgen -G "$mark" >/dev/null && return 0
    sleep 0.1
  done
  fail "the $phase phase did not begin in 180 s: $(cat "$work/out")"
}

# Sends the row's signal: a terminal's to the whole group (INT, its second press, HUP when the
# terminal closes), a kill's to the script alone (TERM, KILL).
send() {
  case $1 in
    INT) kill -s INT -- "-$group" ;;
    INT-twice)
      kill -s INT -- "-$group"
      sleep 0.5
      kill -s INT -- "-$group" 2>/dev/null || true
      ;;
    HUP) kill -s HUP -- "-$group" ;;
    TERM) kill -s TERM "$top" ;;
    KILL) kill -s KILL "$top" ;;
    ctrl-c-apt) kill -s INT -- "-$(group_of "$(find_process 'apt-get install*')")" ;;
  esac
}

# Waits up to 60 s for the pipeline, and 5 s more for every process of the row to end.
wait_for_end() {
  for _ in {1..600}; do
    kill -0 "$reader" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$reader" 2>/dev/null && fail "debian-system.sh still runs 60 s after the signal: $(others)"
  wait "$reader" || true
  local left
  for _ in {1..50}; do
    left=$(others)
    [[ -n $left ]] || return 0
    sleep 0.1
  done
  fail "processes left: $left"
}

# The mounts a row may touch: the root, the stand-ins and everything below the rows' folder. The
# machine's other mounts, copied into this namespace, come and go with whatever else runs on the
# machine (a folder removed there takes the copies of its mounts away here too).
mount_table() {
  local escaped=${work// /\\040}
  WORK=$escaped awk '$5 == "/" || $5 == "/dev" || index($5, "/dev/") == 1 ||
    $5 == "/sys/fs/cgroup" || index($5, "/sys/fs/cgroup/") == 1 ||
    $5 == ENVIRON["WORK"] || index($5, ENVIRON["WORK"] "/") == 1' /proc/self/mountinfo
}

# The checks after each row, against the mount table before it.
check_after() {
  local row=$1 systems=$2 before=$3 after leftover canary
  after=$(mount_table)
  [[ $after == "$before" ]] ||
    fail "$row: the mount table changed: $(diff <(echo "$before") <(echo "$after") || true)"
  for canary in "${canaries[@]}"; do
    [[ $(cat "$canary" 2>/dev/null) == "$canary" ]] || fail "$row: $canary is gone"
  done
  [[ -c /dev/null && -c /dev/zero ]] || fail "$row: the stand-in /dev lost its nodes"
  leftover=$(compgen -G "$systems/run-*" || compgen -G "$systems/make-*" || true)
  [[ -z $leftover ]] || fail "$row: left in build/systems: $leftover"
}

# row MODE PHASE SIGNAL: one row of the table.
row() {
  local mode=$1 phase=$2 signal=$3 dir=$made before status expected systems
  [[ $phase != debootstrap ]] || dir=$fresh
  systems=$work$dir/build/systems
  [[ $mode == host ]] || systems=$outer$dir/build/systems
  local name="$mode, $phase, $signal"
  before=$(mount_table)
  launch "$mode" "$dir" "$suite" bash -c "${inner[$phase]}"
  wait_for_phase "$phase" "$systems"
  send "$signal"
  wait_for_end
  status=$(cat "$work/status" 2>/dev/null) || status=""
  case $signal in
    INT | INT-twice | ctrl-c-apt) expected=130 ;;
    HUP) expected=129 ;;
    TERM) expected=143 ;;
    KILL) expected=137 ;;
  esac
  [[ $status == "$expected" ]] || fail "$name: exit status '$status', not $expected: $(cat "$work/out")"
  case $signal in
    TERM) grep -q 'stopped by SIGTERM' "$work/out" || fail "$name: no line on the stop: $(cat "$work/out")" ;;
    ctrl-c-apt)
      grep -q 'The package install was interrupted' "$work/out" ||
        fail "$name: no line on the interrupted install: $(cat "$work/out")"
      ! grep -qx "went on" "$work/out" || fail "$name: the command went on after the install: $(cat "$work/out")"
      ;;
    KILL)
      # The killed run's folder, without a mount or process, is swept by the next run.
      [[ -n $(compgen -G "$systems/run-*" || compgen -G "$systems/make-*" || true) ]] ||
        fail "$name: a SIGKILL left nothing to sweep: the row does not check the sweep"
      [[ $dir == "$made" ]] || ln "$tarball" "$systems/$suite.tar"
      launch "$mode" "$dir" "$suite" true
      wait_for_end
      [[ $(cat "$work/status" 2>/dev/null) == 0 ]] || fail "$name: the next run failed: $(cat "$work/out")"
      [[ $dir == "$made" ]] || rm "$systems/$suite.tar"
      ;;
  esac
  check_after "$name" "$systems" "$before"
  printf '  %-8s %-16s %-10s ok\n' "$mode" "$phase" "$signal"
}

start=$SECONDS
echo "Interrupted minimal systems ($suite, ${modes[*]}): mode, phase, signal"
for mode in "${modes[@]}"; do
  for phase in debootstrap install inside; do
    for signal in INT INT-twice TERM HUP KILL; do
      row "$mode" "$phase" "$signal"
    done
  done
  row "$mode" ctrl-c-install ctrl-c-apt
done
echo "All rows passed in $((SECONDS - start)) s"
