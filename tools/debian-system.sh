#!/usr/bin/env bash
# debian-system.sh [--with FILE]... [--share DIR] [--keep NAME | --system NAME] SUITE COMMAND...:
# runs COMMAND as root inside a fresh minimal Debian SUITE (bookworm, trixie, testing, ...), as on
# a user's new machine, with a copy of this project (its files without build/) at /work/project
# as the working directory and each FILE in /work/with. Prints nothing of its own but a line or
# two; the command's output passes through, and its exit status is this script's. With --share,
# the caller's folder DIR itself is at /work/share, the one place where the command and the
# machine see each other's files (the systems stage's meeting points); nothing of it is removed
# with the system.
# With --keep, a command that passes leaves the system it changed (without /work and what was
# mounted in it) as build/systems/NAME, a folder, in place of an earlier one: a SUITE system made
# once with what later commands need installed. With --system, the fresh system is that one:
# a layer of the run's own over build/systems/NAME (overlayfs), which the command's changes go
# to and which is removed with the run, so that NAME stays as it was made; where the kernel or
# the file system cannot lay one, a copy. NAME is lower-case letters, digits, dots and dashes.
#
# The minimal system is made once per build folder with debootstrap (build/systems/SUITE.tar) from
# the machine's own Debian mirror; every run unpacks a fresh copy in build/systems/run-* and
# removes it afterwards. The machine's apt configuration is only read.
#
# Everything after the check for debootstrap, debootstrap itself included, runs under a keeper:
# the first process of mount and PID namespaces of its own (tools/lib/namespaces.sh: it is killed
# when this script dies, even by SIGKILL, and the kernel then ends every process below it).
# - No mount reaches the outer system or comes in from it, on a machine or inside a chroot whose
#   mounts propagate: every mount is made below a private view of build/systems
#   (tools/lib/private-view.sh), whose path has no space in it, and the copies of /dev and /sys are
#   private before anything else is done with them.
# - Nothing is removed while something is mounted below it (/proc/self/mountinfo is read first),
#   and what a killed run left in build/systems is removed by the next run, after the same check.
# - A signal (INT, TERM, HUP) ends the command and the clean-up, which then runs to its end
#   whatever arrives: further signals, a closed terminal or a broken pipe on standard error.
#   The clean-up asks the command's processes to end (TERM) and makes them (KILL) 5 seconds
#   later, or VORONOI_STOP_GRACE seconds (a whole number) where that is set: the interruption
#   test, whose commands ignore TERM on purpose, waits 2.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Messages never end this script or its clean-up, wherever standard error leads.
say() { printf '%s\n' "$*" >&2 2>/dev/null || true; }

if [[ ${VORONOI_NAMESPACE_STEP:-} != debian-system-keeper ]]; then
  source tools/lib/deps.sh
  source tools/lib/debian-archive.sh
  source tools/lib/namespaces.sh
  [[ $(id -u) == 0 ]] || { echo "debian-system: needs root (debootstrap, chroot)" >&2; exit 2; }
  with=() share="" keep="" system=""
  while [[ ${1:-} == --with ]]; do with+=("$(realpath "$2")"); shift 2; done
  if [[ ${1:-} == --share ]]; then
    [[ -d ${2:-} ]] || { echo "debian-system: no folder '${2:-}' to share" >&2; exit 2; }
    share=$(realpath "$2")
    shift 2
  fi
  [[ ${1:-} != --keep ]] || { keep=$2; shift 2; }
  [[ ${1:-} != --system ]] || { system=$2; shift 2; }
  suite=${1:?usage: debian-system.sh [--with FILE]... [--share DIR] [--keep NAME | --system NAME] SUITE COMMAND...}
  for name in "$keep" "$system"; do
    [[ -z $name || $name =~ ^[a-z0-9][a-z0-9.-]*$ ]] ||
      { echo "debian-system: '$name' is no system name (lower-case letters, digits, dots and dashes)" >&2; exit 2; }
  done
  [[ -z $keep || -z $system ]] ||
    { echo "debian-system: --keep makes a system from a bare one, not from --system's" >&2; exit 2; }
  shift
  (($#)) || { echo "debian-system: no command given" >&2; exit 2; }
  [[ ${VORONOI_STOP_GRACE:-5} =~ ^[0-9]+$ ]] ||
    { echo "debian-system: VORONOI_STOP_GRACE is '$VORONOI_STOP_GRACE', not a whole number of seconds" >&2; exit 2; }
  need_packages debootstrap
  debian_archive
  mkdir -p build/systems
  say "debian-system: Debian $suite${system:+ (build/systems/$system)}${keep:+, kept as build/systems/$keep}: $*"
  # The keeper gets the signals that ask this script to stop (tools/lib/namespaces.sh).
  status=0
  in_namespaces debian-system-keeper --mount -- "$BASH" "$PWD/tools/debian-system.sh" \
    "$suite" "$system" "$DEBIAN_URI" "$share" "$keep" "${#with[@]}" "${with[@]}" "$@" || status=$?
  exit "$status"
fi

# The keeper: the first process of its PID namespace, so no signal ends it unless it has a trap,
# and kill -1 reaches every other process of the namespace and nothing outside it.
unset VORONOI_NAMESPACE_STEP
(($$ == 1)) || { say "debian-system: the keeper runs only as the first process of a PID namespace"; exit 2; }
source tools/lib/private-view.sh
source tools/lib/debian-archive.sh
source tools/lib/namespaces.sh
suite=$1 system=${2:-$1} mirror=$3 share=$4 keep=$5 count=$6
shift 6
with=("${@:1:count}")
shift "$count"
systems=$PWD/build/systems
stop=""
trap 'stop=${stop:-INT}' INT
trap 'stop=${stop:-TERM}' TERM
trap 'stop=${stop:-HUP}' HUP
trap '' PIPE
lock="" own_lock="" make="" run=""

# Where a path below the view is outside this namespace, for messages.
outside() { echo "$systems${1#"$view"}"; }

cleanup() {
  local status=$? name
  trap '' INT TERM HUP PIPE
  set +e
  # Every process but this one is asked to end, and after 5 s made to.
  end_namespace "${VORONOI_STOP_GRACE:-5}"
  for name in "$run" "$make"; do
    [[ -z $name ]] || remove_unmounted "$name" "debian-system: $(outside "$name")" --unmount
  done
  if [[ -n $stop ]]; then
    say "debian-system: stopped by SIG$stop; the minimal system is removed"
    status=$((128 + $(kill -l "$stop")))
  fi
  exit "$status"
}
trap cleanup EXIT

# step COMMAND...: runs COMMAND in the background and waits for it, so that a signal is acted on
# at once rather than when COMMAND ends; fails once a stop is asked for.
step() {
  [[ -z $stop ]] || return 1
  "$@" {lock}<&- &
  local pid=$! status
  wait "$pid" && status=0 || status=$?
  while [[ -z $stop ]] && kill -0 "$pid" 2>/dev/null; do
    wait "$pid" && status=0 || status=$?
  done
  [[ -z $stop ]] || return 1
  return "$status"
}

view=$(private_view "$systems")
# Each run holds a lock on its own folder for its whole life, and takes the folder's lock while it
# sweeps and makes its own, so that it never takes another live run's folder for a leftover.
exec {lock}>>"$view/.lock"
flock "$lock"
for name in "$view"/run-* "$view"/make-*; do
  [[ -d $name ]] || continue
  exec {own_lock}<"$name"
  if flock -n "$own_lock"; then
    remove_unmounted "$name" "debian-system: $(outside "$name")" || true
  fi
  exec {own_lock}<&-
done
# A caller's system is a folder (--keep), or a tar; the bare systems are tars.
made() { [[ -f $view/$system.tar || ($system != "$suite" && -d $view/$system) ]]; }
if [[ $system != "$suite" ]] && ! made; then
  say "debian-system: no $systems/$system to make a system of"
  exit 2
fi
if ! made; then
  # One run makes each release's system; another that needs it meanwhile waits for that one (its
  # wait a step, so that a signal still ends it) and then finds it made.
  exec {suite_lock}>>"$view/.make-$suite.lock"
  flock -u "$lock"
  step flock "$suite_lock" || exit 1
  flock "$lock"
fi
if ! made; then
  make=$(mktemp -d "$view/make-$suite.XXXXXX")
  exec {own_lock}<"$make"
  flock -n "$own_lock"
  flock -u "$lock"
  log=debootstrap-$suite.log
  : >"$view/$log"
  say "debian-system: making a minimal Debian $suite once (log: $systems/$log)"
  # (A step runs where set -e does not apply: each command is checked.)
  make_system() {
    debootstrap --variant=minbase --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
      "$suite" "$make/root" "$mirror" >"$view/$log" 2>&1 &&
      rm -rf "$make/root/var/lib/apt/lists/"* "$make/root/var/cache/apt/archives/"*.deb &&
      tar -C "$make/root" -cf "$make/root.tar" . &&
      mv "$make/root.tar" "$view/$suite.tar"
  }
  if ! step make_system; then
    [[ -n $stop ]] || { tail -n 20 "$view/$log" >&2; say "debian-system: debootstrap failed (log: $systems/$log)"; }
    exit 1
  fi
  exec {own_lock}<&-
  remove_unmounted "$make" "debian-system: $(outside "$make")" --unmount
  make=""
  flock "$lock"
fi
[[ -z ${suite_lock:-} ]] || { flock -u "$suite_lock"; exec {suite_lock}<&-; }
run=$(mktemp -d "$view/run-$suite.XXXXXX")
exec {own_lock}<"$run"
flock -n "$own_lock"
flock -u "$lock"

root=$run/root
# A layer of the run's own over a kept system, or a copy where none can be laid (an upper layer on
# overlayfs itself, as inside a container); a tar unpacked.
unpack() {
  if [[ $system != "$suite" && -d $view/$system ]]; then
    mkdir -p "$root" "$run/upper" "$run/layer-work" &&
      { mount -t overlay overlay -o "lowerdir=$view/$system,upperdir=$run/upper,workdir=$run/layer-work" \
        "$root" 2>/dev/null || cp -a "$view/$system/." "$root/"; }
  else
    mkdir -p "$root" && tar -C "$root" -xf "$view/$system.tar"
  fi &&
    minimal_system_sources "$root" "$suite" "$mirror" &&
    mkdir -p "$root/work/project" "$root/work/with" ${share:+"$root/work/share"} &&
    tar -C . --exclude=./build --exclude=./.git -cf - . | tar -C "$root/work/project" -xf - &&
    { ((${#with[@]} == 0)) || cp -r "${with[@]}" "$root/work/with/"; }
}
step unpack || exit 1

# Its root a mount point, as a machine's is, so that the command can make its own namespaces
# private as on a machine. The device nodes and ptys of the machine, without what is mounted below
# them; /dev/shm, /proc and the copy of /sys its own. Each copy is private before anything else is
# done with it.
mount --bind "$root" "$root"
mount --make-private "$root"
mount --bind /dev "$root/dev"
mount --make-private "$root/dev"
if mountpoint -q /dev/pts; then
  mount --bind /dev/pts "$root/dev/pts"
  mount --make-private "$root/dev/pts"
fi
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --make-rprivate "$root/sys"
# Taken down with the other mounts before the system is removed: the folder keeps its files.
if [[ -n $share ]]; then
  mount --bind "$share" "$root/work/share"
  mount --make-private "$root/work/share"
fi

printf -v command '%q ' "$@"
step env --default-signal chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
  CI="${CI:-}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /bin/bash -c "cd /work/project && $command </dev/null" {own_lock}<&-

# --keep: the system as the command left it, once no process of the command is left to change
# it, nothing is mounted in it (deepest first) and without /work, is build/systems/KEEP from now
# on; the run folder, left empty of it, goes with the clean-up. An earlier one is removed first,
# as the clean-up removes a run's.
[[ -n $keep ]] || exit 0
end_namespace "${VORONOI_STOP_GRACE:-5}"
while read -r mount; do
  umount -l "$(printf '%b' "${mount//\\/\\0}")"
done < <(mounts_below "$root")
[[ -z $(mounts_below "$root") ]] || { say "debian-system: $(outside "$root") is still mounted: not kept"; exit 1; }
rm -rf --one-file-system "$root/work"
flock "$lock"
if [[ -e $view/$keep ]]; then
  remove_unmounted "$view/$keep" "debian-system: $(outside "$view/$keep")" || exit 1
fi
[[ -z $stop ]] || exit 1
mv "$root" "$view/$keep"
flock -u "$lock"
