# shellcheck shell=bash
# isolated.sh COMMAND... (run with bash, not sourced): runs COMMAND where every server it starts is
# its own and nothing it does reaches a display, port, session or process of the machine's. Every
# test that starts a display server, a web server or a browser runs itself through it, first thing
# (Python tests through testkit.isolate):
#   [[ -n ${VORONOI_ISOLATED:-} ]] || exec bash "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/isolated.sh" bash "${BASH_SOURCE[0]}" "$@"
#
# - A network namespace with loopback alone: the abstract socket names X servers listen on (and X
#   clients try first) and TCP ports are per network namespace, so a test's Xvfb, weston, Xwayland,
#   page server and browsers meet only each other, on the machine and inside minimal systems.
# - A mount namespace with a /tmp of its own (private-view.sh): the machine's files in /tmp stay
#   where they are, but not X's lock files and socket folders, nor Wine's servers, so a
#   desktop's :0 is neither seen, replaced nor removed. The session's runtime folders (/run/user,
#   $XDG_RUNTIME_DIR, with a desktop's Wayland socket and session bus) and the system bus are
#   hidden too, and the session's variables are unset: HOME and XDG_RUNTIME_DIR are new empty
#   folders, so caches (Mesa's, fontconfig's) and input-method lookups stay inside as well.
# - A PID namespace whose first process dies with this one, even by SIGKILL: when the test ends,
#   however it ends, the kernel ends every process it started (namespaces.sh). SIGTERM, SIGINT or
#   SIGHUP sent to this script reaches COMMAND as SIGTERM, so a test's own clean-up runs first.
# As root, or else in a user namespace of its own (Debian allows those by default). A user who may
# not make one gets one line and status 77, which ctest reports as skipped; root gets a failure.
# COMMAND's exit status is this script's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ ${VORONOI_NAMESPACE_STEP:-} != isolated ]]; then
  (($#)) || { echo "usage: isolated.sh COMMAND..." >&2; exit 2; }
  # shellcheck source=namespaces.sh
  source "$here/namespaces.sh"
  namespaces=(--net --mount)
  [[ $(id -u) == 0 ]] || namespaces=(--user --map-root-user "${namespaces[@]}")
  # Propagation unchanged, as in_namespaces makes them: inside a plain chroot (a minimal system)
  # "/" is no mount point and cannot be made private; private-view.sh deals with that before
  # mounting anything.
  if ! error=$(unshare "${namespaces[@]}" --pid --fork --propagation unchanged true 2>&1); then
    # Root can always make them; a user may not be allowed to (user namespaces turned off).
    if [[ $(id -u) != 0 ]]; then
      echo "isolated: no namespaces of its own for this user ($error): not run; run it as root" >&2
      exit 77
    fi
    echo "isolated: cannot make network, mount and PID namespaces: $error" >&2
    exit 1
  fi
  status=0
  in_namespaces isolated "${namespaces[@]}" -- "$BASH" "${BASH_SOURCE[0]}" "$@" || status=$?
  exit "$status"
fi
unset VORONOI_NAMESPACE_STEP

# The namespace's first process, whose end ends every other: until COMMAND runs, a signal that asks
# it to stop ends it at once; afterwards COMMAND gets SIGTERM, whichever came, and its status is
# kept.
command_pid=""
# shellcheck disable=SC2317,SC2329  # run by the traps below
stop() {
  [[ -n $command_pid ]] || exit "$1"
  kill -s TERM "$command_pid" 2>/dev/null || true
}
trap 'stop 143' TERM
trap 'stop 130' INT
trap 'stop 129' HUP

# shellcheck source=private-view.sh
source "$here/private-view.sh"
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
    continue  # sockets, pipes and links: a server's doors
  fi
  if ! error=$(mount --rbind "$entry" "$view/tmp/$name" 2>&1); then
    # Others' temporary folders come and go: one removed since the listing, or removed by its
    # owner while an isolated caller still sees it through its bind, with no link left, is left
    # out; any other failure is one.
    [[ ! -e $entry || $(stat -c %h "$entry" 2>/dev/null) == 0 ]] || { echo "$error" >&2; exit 1; }
    rmdir "$view/tmp/$name" 2>/dev/null || rm -f "$view/tmp/$name"  # the empty placeholder
  fi
done
shopt -u nullglob dotglob
# The users' sessions: their Wayland compositors, session buses and keyrings; and the system bus.
for hidden in /run/user /run/dbus "${XDG_RUNTIME_DIR:-}"; do
  # Already hidden with its parent, or no folder of its own: nothing to cover.
  [[ -n $hidden && -d $view$hidden && ! -L $view$hidden ]] || continue
  mount -t tmpfs -o mode=0755,size=1m hidden "$view$hidden"
done
# X servers write the keyboard map they compile to /var/lib/xkb/server-N.xkm, N the display: every
# isolated server is :0, so each gets a folder of its own.
[[ ! -d $view/var/lib/xkb ]] || mount -t tmpfs -o mode=0755,size=4m private-xkb "$view/var/lib/xkb"
home=$(mktemp -d "$view/tmp/isolated-home.XXXXXX")
runtime=$(mktemp -d "$view/tmp/isolated-runtime.XXXXXX")
ip link set lo up

unset DISPLAY XAUTHORITY WAYLAND_DISPLAY WAYLAND_SOCKET DBUS_SESSION_BUS_ADDRESS \
  DBUS_SYSTEM_BUS_ADDRESS SESSION_MANAGER IBUS_ADDRESS SSH_AUTH_SOCK GNOME_KEYRING_CONTROL \
  PULSE_SERVER XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
export HOME=${home#"$view"} XDG_RUNTIME_DIR=${runtime#"$view"}
export VORONOI_ISOLATED=1  # for the tests, which refuse to start a server without it
# shellcheck disable=SC2016  # expanded by the inner shell
chroot "$view" /bin/bash -c 'cd "$1" && shift && exec "$@"' isolated "$PWD" "$@" <&0 &
command_pid=$!
while :; do
  status=0
  wait "$command_pid" || status=$?
  kill -0 "$command_pid" 2>/dev/null || break  # a trapped signal ended the wait, not COMMAND
done
exit "$status"
