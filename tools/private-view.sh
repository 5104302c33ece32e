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
