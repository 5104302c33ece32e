#!/usr/bin/env bash
# The Windows zip under Wine: its contents and imports, the error line, a real window under Xvfb
# with its screenshot check and close request, and the Windows build's pixel digest against the
# native one. Wine runs in a private prefix beside the zip, made once per build folder; nothing
# is written into the user's menus. The window's screenshot is compared with the frames that
# the Windows build's own frame_match.exe (beside WINDOWS_DIGEST) computes, with msvcrt's rand(),
# also on the layouts of seeds that a count of plus signs gets wrong.
# Usage: windows_test.sh [--without-wine] ZIP X11_WINDOW_HELPER NATIVE_DIGEST WINDOWS_DIGEST
# --without-wine, for a Debian release that has no Wine package at all, checks the zip alone and
# says what it could not run.
set -euo pipefail
# Its own X server, on no display of the machine's (isolated.sh).
[[ -n ${VORONOI_ISOLATED:-} ]] || exec bash "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/isolated.sh" bash "${BASH_SOURCE[0]}" "$@"
with_wine=true
if [[ ${1:-} == --without-wine ]]; then
  with_wine=false
  shift
fi
zip=$(realpath "$1")
helper=$(realpath "$2")
native_digest=$(realpath "$3")
windows_digest=$(realpath "$4")
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
objdump=x86_64-w64-mingw32-objdump

export WINEPREFIX
WINEPREFIX=$(dirname "$zip")/wine
export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
unset SDL_VIDEODRIVER SDL_RENDER_DRIVER WAYLAND_DISPLAY

# shellcheck source=../../tools/lib/harness.sh
source "$here/../../tools/lib/harness.sh"
# shellcheck source=../support/frames.sh
source "$here/../support/frames.sh"
frame_match=$(dirname "$windows_digest")/frame_match.exe
# Windows' Sleep may end a little before its time (its clock ticks in steps of some 16 ms), so the
# last frame the demo can have reached is counted at 40 ms a frame.
frame_ms=40
# Ends every process of the private prefix, Wine's own services included.
cleanup_more() {
  timeout 30 wineserver -k 2>/dev/null
  timeout 30 wineserver -w 2>/dev/null
}

echo "== the zip: one folder named after it, its contents, imports, subsystem, stripped"
sum=$(sha256sum "$zip" | cut -d' ' -f1)
name=$(basename "$zip" .zip)
[[ $name =~ ^voronoi-[0-9]+\.[0-9]+\.[0-9]+-windows-x86_64$ ]] || fail "unexpected zip name $name.zip"
contents=$(cmake -E tar tf "$zip" | paste -sd' ')
expected="$name/ $name/LICENSE.txt $name/LICENSE-SDL2.txt $name/README.txt $name/SDL2.dll $name/voronoi.exe"
[[ $contents == "$expected" ]] || fail "unexpected contents: $contents"
(cd "$work" && cmake -E tar xf "$zip")
folder=$work/$name
exe=$folder/voronoi.exe
# What the README tells a user is there, with the licences; Windows line ends throughout.
grep -qF "This folder, $name, holds:" "$folder/README.txt" || fail "README.txt does not name the folder"
for file in voronoi.exe SDL2.dll README.txt LICENSE.txt LICENSE-SDL2.txt; do
  grep -qE "^ +$file " "$folder/README.txt" || fail "README.txt does not list $file"
done
grep -qF 'zlib licence in LICENSE.txt' "$folder/README.txt" || fail "README.txt does not name the licence"
cmp -s <(sed 's/$/\r/' "$here/../../LICENSE") "$folder/LICENSE.txt" ||
  fail "LICENSE.txt is not the project's LICENSE with Windows line ends"
grep -qF "This software is provided 'as-is'" "$folder/LICENSE-SDL2.txt" ||
  fail "LICENSE-SDL2.txt is not SDL's licence"
# Beside SDL2.dll only DLLs every Windows has; no MinGW runtime such as libstdc++-6.dll.
system_dlls='^(KERNEL32|msvcrt|USER32|GDI32|SHELL32|ADVAPI32|ole32|OLEAUT32|IMM32|VERSION|WINMM|SETUPAPI|CFGMGR32)\.dll$'
for binary in voronoi.exe SDL2.dll; do
  imports=$("$objdump" -p "$folder/$binary" | awk '/DLL Name:/ {print $3}')
  [[ -n $imports ]] || fail "$binary: no imports found"
  while read -r dll; do
    [[ $dll =~ $system_dlls || ($binary == voronoi.exe && $dll == SDL2.dll) ]] ||
      fail "$binary imports $dll"
  done <<<"$imports"
  echo "$binary imports $(paste -sd' ' <<<"$imports")"
  [[ $(x86_64-w64-mingw32-nm "$folder/$binary" 2>&1) == *'no symbols'* ]] || fail "$binary is not stripped"
done
headers=$("$objdump" -p "$exe")
grep -q 'DLL Name: SDL2.dll' <<<"$headers" || fail "voronoi.exe does not import SDL2.dll"
grep -q '^Subsystem.*(Windows GUI)' <<<"$headers" || fail "voronoi.exe is not a GUI program"

echo "== the zip is reproducible: packed again, the same bytes"
again=$(bash "$here/../../tools/package-windows.sh" 2>"$work/package.log") || fail "$(cat "$work/package.log")"
[[ $(sha256sum "$again" | cut -d' ' -f1) == "$sum" ]] || fail "packing again gave other bytes"
echo "sha256 $sum, $(stat -c %s "$zip") bytes"

if ! $with_wine; then
  echo "NOT RUN without Wine: the error line, the window, the close request and the digest"
  echo "PASS (the zip alone)"
  exit 0
fi

# The prefix is made without a display, before the X server, so that wineserver, which keeps
# running for a few seconds, cannot tie the later session to the wrong display.
if [[ ! -f $WINEPREFIX/.ready ]]; then
  echo "== creating the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  start=$(date +%s.%N)
  (unset DISPLAY; timeout 300 wineboot --init >"$work/wineboot.log" 2>&1) ||
    fail "wineboot failed: $(cat "$work/wineboot.log")"
  # Without a window manager, managed windows make SDL_DestroyWindow wait 2 s for one.
  timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null ||
    fail "could not set Managed=N"
  timeout 60 wineserver -w  # the registry is saved when the server ends
  touch "$WINEPREFIX/.ready"
  echo "created in $(since "$start")s"
fi

start_xvfb

echo "== an SDL failure: the error line through a pipe, status 1"
{
  status=0
  SDL_VIDEODRIVER=no-such-driver timeout 120 wine "$exe" 2>"$work/err" || status=$?
  echo "$status" >"$work/status"
} | cat >"$work/out"
status=$(cat "$work/status")
# Windows' C runtime ends the line with CR LF.
printf 'Error in CSDL::Init : no-such-driver not available\r\n' >"$work/expected"
cmp -s "$work/expected" "$work/out" ||
  fail "unexpected output: $(od -c -N 160 "$work/out") $(cat "$work/err")"
[[ $status == 1 ]] || fail "exit status $status, not 1"
echo "printed the error line and exited with status 1"

echo "== the Windows build's pixel digest equals the native one"
# Each entry a command line with its paths quoted (same_output.cmake): they may hold spaces.
cmake "-DPROGRAMS=\"$native_digest\";timeout 300 wine \"$windows_digest\"" -P "$here/../build-checks/same_output.cmake"

# The window, its screenshot against the program's frames, and the close request.
real_window() {
  start=$(date +%s.%N)
  clock_start
  timeout 300 "${demo_env[@]}" wine "$exe" >"$work/out" 2>"$work/err" &
  demo_pid=$!  # timeout's, which ends with the demo and passes on its exit status
  window="" client=""
  deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    demo_running
    window=$(xwininfo -name Voronoi 2>/dev/null | awk '/Window id:/ {print $4}') || true
    # Wine draws the frame and caption itself; the client area is a child window of its own.
    [[ -n $window ]] && client=$(xwininfo -children -id "$window" | awk '/ 640x480\+/ {print $1}')
    [[ -n $client ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || fail "no window titled Voronoi: $(cat "$work/out" "$work/err")"
  [[ -n $client && $(wc -w <<<"$client") == 1 ]] || fail "no single 640 x 480 client area: $(xwininfo -children -id "$window")"
  echo "window shown $(since "$start")s after the start"
  find_demo  # the demo under timeout
  for library in d3d9.dll wined3d.dll 'libGLX_mesa|_dri\.so'; do
    grep -q -E "/($library)" "/proc/$demo/maps" || fail "$library is not loaded: no Direct3D on OpenGL"
  done
  sleep 1.5  # some thirty frames: the regions have started to grow
  "$helper" save "$client" "$work/shot.ppm" || fail "no screenshot of the window"
  # frame_match.exe opens the screenshot by a relative name, which Wine finds from the folder.
  cd "$work"
  compare_frames "the window" shot.ppm timeout 300 wine
  "$helper" close "$window"
  # Far above what the demo needs on a loaded machine, far below a close request queued behind others.
  expect_exit "close request" 30
}

echo "== a real window: 640 x 480, Direct3D through wined3d on Mesa, screenshot, close request"
real_window

# The first clock seconds from 2026 whose seeds, from msvcrt's rand, a count of plus signs gets
# wrong: two seeds on one pixel (19 centres) and a pair at the frame's edge (21); the demo's clock
# stopped there by libfaketime: Wine reads the clock in the program's own process.
from=1767225600
layouts=$(timeout 300 wine "$frame_match" --layouts "$from" $((from + 40000)) 2>/dev/null | tr -d '\r')
for centres in 19 21; do
  second=$(awk -v c="($centres plus" 'index($0, c) {sub(":", "", $2); print $2}' <<<"$layouts")
  second=${second%%$'\n'*}
  [[ -n $second ]] || fail "no second of $from to $((from + 40000)) shows $centres plus centres"
  echo "== the window on second $second: $(grep -F "seed $second:" <<<"$layouts")"
  stop_clock "$second"
  real_window
done
echo "PASS"
