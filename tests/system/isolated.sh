#!/usr/bin/env bash
# isolated.sh COMMAND...: runs COMMAND where every server it starts is its own and nothing it does
# reaches a display, port or process of the machine's. Every test that starts a display server,
# a web server or a browser runs itself through it (isolate_me in harness.sh).
#
# - A network namespace with loopback alone: the abstract socket names X servers listen on (and X
#   clients try first) and TCP ports are per network namespace, so a test's Xvfb, weston, Xwayland,
#   page server and browsers meet only each other, on the machine and inside minimal systems.
# - A mount namespace with a /tmp of its own (tools/private-view.sh): the machine's files in /tmp
#   stay where they are, but not X's lock files and socket folders, nor Wine's servers, so a
#   desktop's :0 is neither seen, replaced nor removed.
# - A PID namespace whose first process dies with this one, even by SIGKILL: when the test ends,
#   however it ends, the kernel ends every process it started.
# As root, or else in a user namespace of its own (Debian allows those by default). Where neither
# can be made, it prints one line and exits 77, which ctest reports as skipped.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ ${VORONOI_ISOLATED_STEP:-} != inside ]]; then
  (($#)) || { echo "usage: isolated.sh COMMAND..." >&2; exit 2; }
  as=()
  [[ $(id -u) == 0 ]] || as=(--user --map-root-user)
  # The mounts' propagation is left as it is (private_view makes what it mounts private): inside
  # a chroot, such as a minimal system, "/" is no mount point and unshare's default, making "/"
  # private, fails.
  namespaces=("${as[@]}" --net --mount --pid --fork --propagation unchanged)
  if ! unshare "${namespaces[@]}" true 2>/dev/null; then
    echo "isolated: cannot make network, mount and PID namespaces here (root, or user namespaces, is needed): not run" >&2
    exit 77
  fi
  # setpriv: this process (which becomes unshare) dies with whoever started it.
  VORONOI_ISOLATED_STEP=inside exec setpriv --pdeathsig KILL \
    unshare "${namespaces[@]}" --kill-child "$BASH" "${BASH_SOURCE[0]}" "$@"
fi
unset VORONOI_ISOLATED_STEP

# shellcheck source=../../tools/private-view.sh
source "$here/../../tools/private-view.sh"
view=$(private_view /)
mount -t proc proc "$view/proc"  # this namespace's processes, as the tests look them up
mount -t tmpfs -o mode=1777 private-shm "$view/dev/shm"
mount -t tmpfs -o mode=1777 private-tmp "$view/tmp"
# The machine's own entries in /tmp, but for X's, Wine's and the desktop session's sockets.
shopt -s nullglob dotglob
for entry in /tmp/*; do
  name=${entry#/tmp/}
  case $name in
    .X11-unix | .X*-lock | .ICE-unix | .XIM-unix | .font-unix | .Test-unix | .wine-*) continue ;;
  esac
  if [[ -d $entry && ! -L $entry ]]; then
    mkdir "$view/tmp/$name"
  elif [[ -f $entry && ! -L $entry ]]; then
    : >"$view/tmp/$name"
  else
    continue
  fi
  mount --rbind "$entry" "$view/tmp/$name"
done
shopt -u nullglob dotglob
ip link set lo up
export VORONOI_ISOLATED=1  # for the tests, which refuse to start a server without it
# shellcheck disable=SC2016  # expanded by the inner shell
exec chroot "$view" /bin/bash -c 'cd "$1" && shift && exec "$@"' isolated "$PWD" "$@"
