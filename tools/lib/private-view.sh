# shellcheck shell=bash
# Sourced by scripts that run inside a mount namespace of their own (unshare --mount, with the
# propagation left unchanged): private_view DIR mounts DIR at a path of its own, /dev/shm/view,
# below which no mount ever reaches another namespace or comes in from one, and prints that path.
#
# Where "/" is a mount point (a machine, a container, a minimal system made by
# tools/debian-system.sh) every mount of the namespace is made private. Inside a plain chroot "/"
# is no mount point: it cannot be made private, and a mount made anywhere under it would also
# appear in the machine's namespace (and an unmount there would take the machine's own down).
# Such a chroot has /dev mounted, though: this namespace's copy of /dev is made private, and the
# view lives in a small tmpfs on /dev/shm inside it. The view's path has no space in it, whatever
# DIR's has. Everything mounted in the namespace goes with it when its last process ends.
#
# mounts_below and remove_unmounted are for what is removed afterwards: rm -rf goes through a
# bind mount (--one-file-system does not stop at a bind of the same file system), so nothing is
# removed while something is mounted below it.
private_view() {
  local source=$1 view=/dev/shm/view
  if ! mount --make-rprivate / 2>/dev/null; then
    if ! mountpoint -q /dev || [[ ! -d /dev/shm ]]; then
      echo "private-view: neither / nor /dev is a mount point here, so no mount can be kept private" >&2
      return 1
    fi
    mount --make-rprivate /dev
  fi
  mount -t tmpfs -o mode=0755,size=1m private-view /dev/shm
  mkdir "$view"
  # A bind of a shared mount joins its peer group: made private before anything is mounted below.
  mount --rbind "$source" "$view"
  mount --make-rprivate "$view"
  echo "$view"
}

# The mount points of this namespace at or below $1, deepest first, as /proc/self/mountinfo
# writes them (octal escapes for space, tab, newline and backslash).
mounts_below() {
  local escaped=${1//\\/\\134}
  escaped=${escaped// /\\040}
  escaped=${escaped//$'\t'/\\011}
  escaped=${escaped//$'\n'/\\012}
  DIR=$escaped awk 'BEGIN { d = ENVIRON["DIR"] } $5 == d || index($5, d "/") == 1 { print $5 }' \
    /proc/self/mountinfo | sort -r
}

# remove_unmounted DIR NAME [--unmount]: removes DIR unless something is mounted at or below it,
# and then prints one line naming it NAME (its path as the user knows it) and fails. With
# --unmount, what is mounted there is taken down first: only for mounts this process made below a
# private view, whose unmounting reaches no other namespace.
remove_unmounted() {
  local dir=$1 name=$2 mount
  if [[ ${3:-} == --unmount ]]; then
    while read -r mount; do
      umount -l "$(printf '%b' "${mount//\\/\\0}")" 2>/dev/null || true
    done < <(mounts_below "$dir")
  fi
  mount=$(mounts_below "$dir")
  if [[ -n $mount ]]; then
    printf '%s\n' "$name is left as it is: something is mounted below it (${mount%%$'\n'*})" >&2 2>/dev/null || true
    return 1
  fi
  rm -rf --one-file-system "$dir"
}
