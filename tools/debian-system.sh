#!/usr/bin/env bash
# debian-system.sh [--with FILE]... SUITE COMMAND...: runs COMMAND as root inside a fresh minimal
# Debian SUITE (bookworm, trixie, testing, ...), as on a user's new machine, with a copy of this
# project (its files without build/) at /work/project as the working directory and each FILE in
# /work/with. Prints nothing of its own but one line; the command's output passes through.
#
# The minimal system is made once per build folder with debootstrap (build/systems/SUITE.tar) from
# the machine's own Debian mirror; every run unpacks a fresh copy and removes it afterwards. The
# machine's apt configuration is only read. COMMAND runs in its own mount and PID namespaces: when
# it ends, every process it started is killed and every mount inside is gone, on every path.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/deps.sh
[[ $(id -u) == 0 ]] || { echo "debian-system: needs root (debootstrap, chroot)" >&2; exit 2; }
with=()
while [[ ${1:-} == --with ]]; do with+=("$(realpath "$2")"); shift 2; done
suite=${1:?usage: debian-system.sh [--with FILE]... SUITE COMMAND...}
shift
(($#)) || { echo "debian-system: no command given" >&2; exit 2; }
need_packages debootstrap

systems=$PWD/build/systems
tarball=$systems/$suite.tar
mkdir -p "$systems"
# The machine's Debian mirror (deb822 or one-line sources).
mirror=$(awk '/^URIs:/ && !/security/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[[ -n $mirror ]] || mirror=$(awk '$1 == "deb" && !/security/ {print $2; exit}' /etc/apt/sources.list)
if [[ ! -f $tarball ]]; then
  make=$(mktemp -d "$systems/make-$suite.XXXXXX")
  trap 'rm -rf --one-file-system "$make"' EXIT
  echo "debian-system: making a minimal Debian $suite once (log: $make.log)" >&2
  debootstrap --variant=minbase --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
    "$suite" "$make/root" "$mirror" >"$make.log" 2>&1 || { tail -n 20 "$make.log" >&2; exit 1; }
  rm -rf "$make/root/var/lib/apt/lists/"* "$make/root/var/cache/apt/archives/"*.deb
  tar -C "$make/root" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
  rm -rf --one-file-system "$make" "$make.log"
  trap - EXIT
fi

run=$(mktemp -d "$systems/run-$suite.XXXXXX")
root=$run/root
cleanup() {
  # Mounts made in a private namespace went with it; inside a chroot they reached the outer
  # namespace (see below) and are taken down here, with whatever lies under them.
  local mount
  for mount in dev/pts dev proc sys; do
    if mountpoint -q "$root/$mount" 2>/dev/null; then umount -R -l "$root/$mount"; fi
  done
  rm -rf --one-file-system "$run"
}
trap cleanup EXIT
mkdir -p "$root"
tar -C "$root" -xf "$tarball"
rm -f "$root/etc/apt/sources.list"
printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' "$mirror" "$suite" \
  /usr/share/keyrings/debian-archive-keyring.gpg >"$root/etc/apt/sources.list.d/debian.sources"
# testing's Release files carry a validity date that a machine's clock can pass.
echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99no-valid-until"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$root/work/project" "$root/work/with"
tar -C . --exclude=./build --exclude=./.git -cf - . | tar -C "$root/work/project" -xf -
((${#with[@]} == 0)) || cp -r "${with[@]}" "$root/work/with/"

printf -v command '%q ' "$@"
echo "debian-system: Debian $suite: $*" >&2
# Inside a chroot (a test system made by another tool, say) "/" is no mount point and cannot be
# made private: the mounts below then reach the outer namespace, and the clean-up takes them down.
propagation=private
unshare --mount --propagation private true 2>/dev/null || propagation=unchanged
# shellcheck disable=SC2016  # expanded by the inner shell
unshare --mount --pid --fork --kill-child --propagation "$propagation" /bin/bash -c '
  set -e
  root=$1
  shift
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 CI="${CI:-}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /work/project && $1 </dev/null"
' debian-system "$root" "$command"
