#!/usr/bin/env bash
# fetch-sdl-source.sh [DEST]: fetches Debian's libsdl2 source package of the release this machine
# runs, which every cross build (WebAssembly, Windows, arm64) compiles for its own target, and
# prints the unpacked source folder. Where that release has none to fetch (Debian testing, where
# the SDL2 of the compatibility layer over SDL 3 replaced libsdl2), it takes Debian 13's (trixie),
# SDL 2.32.4, from the same mirror. The fetch goes through a private sources list
# (tools/lib/private-apt.sh); the machine's apt configuration, lists and caches are left untouched.
# Fetched once: a later call finds the source in DEST (default: build/sdl-source) and prints it.
# DEST is its own: a folder that exists, is not empty and was not made by this script is refused.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/deps.sh
source tools/lib/private-apt.sh

dest=$(realpath -m "${1:-build/sdl-source}")
# find stops at the first match itself, so no reader can stop early and kill it by SIGPIPE.
fetched=$(find "$dest" -mindepth 2 -maxdepth 2 -name .fetched -printf '%h\n' -quit 2>/dev/null || true)
if [[ -n $fetched ]]; then
  echo "$fetched"
  exit 0
fi
# The mark of a folder this script made, and may therefore empty.
mark=.made-by-fetch-sdl-source
if [[ -d $dest && ! -e $dest/$mark && -n $(ls -A "$dest") ]]; then
  echo "fetch-sdl-source: $dest exists and holds other files: give an empty or new folder" >&2
  exit 2
fi
need_packages dpkg-dev >&2

# The stable release whose libsdl2 a machine without one of its own builds.
pinned_suite=trixie

mkdir -p "$dest"
touch "$dest/$mark"
find "$dest" -mindepth 1 -maxdepth 1 ! -name "$mark" -exec rm -rf {} +
mkdir "$dest/download"
log=$dest/fetch.log
# fetch_from [SUITE]: apt-get source libsdl2 from the machine's suite, or from SUITE.
fetch_from() {
  private_apt "$dest/apt" deb-src "" "${1:-}" || return 1
  echo "Fetching Debian's libsdl2 source package ($PRIVATE_APT_SUITE; log: $log)" >&2
  # apt-get source prints Debian's notice about the packaging's version control and dpkg-source's
  # progress: useful in the log, noise on the terminal.
  (cd "$dest/download" && apt-get "${PRIVATE_APT[@]}" -q source libsdl2) >>"$log" 2>&1
}
if ! fetch_from; then
  [[ $PRIVATE_APT_SUITE != "$pinned_suite" ]] || { tail -n 20 "$log" >&2; exit 1; }
  echo "No libsdl2 source to fetch in $PRIVATE_APT_SUITE: taking $pinned_suite's" >&2
  rm -rf "$dest/download" && mkdir -p "$dest/download"
  fetch_from "$pinned_suite" || { tail -n 20 "$log" >&2; exit 1; }
fi

unpacked=$(find "$dest/download" -mindepth 1 -maxdepth 1 -type d -name 'libsdl2-*' -print -quit)
[[ -n $unpacked ]] || { echo "fetch-sdl-source: apt-get source unpacked nothing (log: $log)" >&2; exit 1; }
version=$(sed -n 's/^#define SDL_MAJOR_VERSION *//p; s/^#define SDL_MINOR_VERSION *//p; s/^#define SDL_PATCHLEVEL *//p' \
  "$unpacked/include/SDL_version.h" | paste -sd.)
[[ $version =~ ^2\.[0-9]+\.[0-9]+$ ]] ||
  { echo "fetch-sdl-source: no SDL 2 version in $unpacked (found '$version')" >&2; exit 1; }
source_dir=$dest/SDL2-$version
mv "$unpacked" "$source_dir"
rm -rf "$dest/download" "$dest/apt"
touch "$source_dir/.fetched"
echo "$source_dir"
