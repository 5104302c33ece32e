# shellcheck shell=bash
# Sourced by the Wayland window test. in_sdl_wayland_wait PID: whether process PID stands where
# SDL 3.4 over libdecor waits for good (docs/sdl-wayland-hang.md): its main thread in poll, and
# SDL's Wayland cursor thread ("wl_cursor_surfa") in poll beside it, on the same connection.
in_sdl_wayland_wait() {
  local pid=${1%% *} task cursor=""
  [[ $pid =~ ^[0-9]+$ && $(cat "/proc/$pid/wchan" 2>/dev/null) == do_sys_poll ]] || return 1
  for task in "/proc/$pid/task/"*; do
    [[ $(cat "$task/comm" 2>/dev/null) != wl_cursor_surfa ||
      $(cat "$task/wchan" 2>/dev/null) != do_sys_poll ]] || cursor=yes
  done
  [[ -n $cursor ]]
}
