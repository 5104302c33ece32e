#!/usr/bin/env bash
# fetch-sdl-source.sh [DEST]: fetches Debian's libsdl2 source package, which every cross build
# (WebAssembly, Windows, arm64) compiles for its own target, and prints the unpacked source folder.
# The fetch goes through a private sources list beside DEST, made from the machine's own Debian
# entry with Types deb-src; the machine's apt configuration, lists and caches are left untouched.
# apt checks the download against the archive's signed index, as for any package. Fetched once:
# a later call finds the source in DEST (default: build/sdl-source) and prints it at once.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/deps.sh

# The program's pixels and SDL's behaviour it relies on were checked against this release.
sdl_version=2.26.5
dest=$(realpath -m "${1:-build/sdl-source}")
source_dir=$dest/SDL2-$sdl_version
if [[ -f $source_dir/.fetched ]]; then
  echo "$source_dir"
  exit 0
fi
need_packages dpkg-dev >&2

apt_dir=$dest/apt
rm -rf "$apt_dir" "$source_dir"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dest/download"

# The machine's Debian entry (the one with the main suite), as deb822 or one-line format.
entry=""
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
  entry=$(awk -v RS= '/URIs:/ && !/security/ {print; exit}' /etc/apt/sources.list.d/debian.sources)
fi
if [[ -n $entry ]]; then
  field() { sed -n "s/^$1: *//p" <<<"$entry" | head -n 1; }
  uri=$(field URIs | awk '{print $1}')
  suite=$(field Suites | awk '{print $1}')
  signed_by=$(field Signed-By)
else
  line=$(grep -E '^deb ' /etc/apt/sources.list | grep -v security | head -n 1)
  [[ -n $line ]] || { echo "fetch-sdl-source: no Debian entry in the apt sources" >&2; exit 1; }
  signed_by=$(sed -n 's/.*signed-by=\([^] ]*\).*/\1/p' <<<"$line")
  read -r uri suite < <(sed -E 's/^deb +(\[[^]]*\] +)?//' <<<"$line" | awk '{print $1, $2}')
fi
{
  echo "Types: deb-src"
  echo "URIs: $uri"
  echo "Suites: $suite"
  echo "Components: main"
  [[ -n $signed_by ]] && echo "Signed-By: $signed_by"
} >"$apt_dir/debian-src.sources"

private_apt=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)
echo "Fetching the libsdl2 source package ($suite)" >&2
apt-get "${private_apt[@]}" -q update >&2
(cd "$dest/download" && rm -rf ./* && apt-get "${private_apt[@]}" -q source libsdl2 >&2)

unpacked=$(find "$dest/download" -mindepth 1 -maxdepth 1 -type d -name 'libsdl2-*' | head -n 1)
[[ -n $unpacked ]] || { echo "fetch-sdl-source: apt-get source unpacked nothing" >&2; exit 1; }
version=$(sed -n 's/^#define SDL_PATCHLEVEL *//p; s/^#define SDL_MINOR_VERSION *//p; s/^#define SDL_MAJOR_VERSION *//p' \
  "$unpacked/include/SDL_version.h" | paste -sd. | awk -F. '{print $1"."$2"."$3}')
[[ $version == "$sdl_version" ]] ||
  { echo "fetch-sdl-source: expected SDL $sdl_version, the archive has $version" >&2; exit 1; }
mv "$unpacked" "$source_dir"
rm -rf "$dest/download" "$apt_dir"
touch "$source_dir/.fetched"
echo "$source_dir"
