#!/usr/bin/env bash
# package-windows.sh [--program]: cross-builds the demo for Windows x86-64 with MinGW-w64 (SDL from Debian's
# source, built once, through build-scripts/cross-build.sh) into the windows target's project folder and
# packs voronoi-VERSION-windows-x86_64.zip beside it: one folder of that name (without .zip)
# holding voronoi.exe, SDL2.dll, README.txt, the program's licence and SDL's. Prints the zip's path. The zip is reproducible: binaries stripped and linked without
# a time stamp, fixed file times (noon UTC of the release date in packaging/metadata.txt, the
# same day in every zone), modes and order.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/deps.sh
source tools/lib/targets.sh
source tools/lib/facts.sh
need_packages cmake make g++-mingw-w64-x86-64-win32 zip >&2

triple=x86_64-w64-mingw32
out=$(target_dir windows)
# --program builds what the zip holds and nothing more (the release); else the tests' programs too.
only=()
[[ ${1:-} != --program ]] || only=(--program)
build=$(bash build-scripts/cross-build.sh "${only[@]}" windows -DVORONOI_DIGEST_LEVELS=O2)
prefix=$(bash build-scripts/build-sdl.sh windows)  # built by now: this only names it
version=$(project_version .)
release_date=$(release_date .)
copyright=$(copyright_line .)
sdl_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$prefix/lib/cmake/SDL2/SDL2ConfigVersion.cmake")
[[ -n $sdl_version ]] || { echo "package-windows: cannot read SDL's version" >&2; exit 1; }

name=voronoi-$version-windows-x86_64
# The zip holds one folder, so that unzipping it anywhere gives the program a folder of its own.
stage=$out/zip/$name
rm -rf "$out/zip"
mkdir -p "$stage"
# strip stamps the PE header with the current time unless given one.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(date -u -d "$release_date 12:00:00" +%s)
"$triple-strip" -o "$stage/voronoi.exe" "$build/voronoi.exe"
"$triple-strip" -o "$stage/SDL2.dll" "$build/SDL2.dll"
# Text files with Windows line ends, for every editor there.
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
sed 's/$/\r/' "$prefix/share/licenses/SDL2/LICENSE.txt" >"$stage/LICENSE-SDL2.txt"
sed -e "s/@VERSION@/$version/; s/@SDL_VERSION@/$sdl_version/; s/@FOLDER@/$name/" \
  -e "s|@COPYRIGHT@|$copyright|; s/\$/\r/" \
  packaging/windows-readme.txt >"$stage/README.txt"
chmod 0755 "$stage" "$stage/voronoi.exe" "$stage/SDL2.dll"
chmod 0644 "$stage/LICENSE.txt" "$stage/LICENSE-SDL2.txt" "$stage/README.txt"

zip=$PWD/$out/$name.zip
rm -f "$zip"
# zip -X stores the modification time alone (cmake -E tar would add each file's access and change
# times); zip keeps local times, so the zone is pinned to UTC. The folder's own entry comes first.
touch -d "@$SOURCE_DATE_EPOCH" "$stage" "$stage"/*
(cd "$out/zip" && TZ=UTC zip -q -X "$zip" "$name/" "$name/LICENSE.txt" "$name/LICENSE-SDL2.txt" \
  "$name/README.txt" "$name/SDL2.dll" "$name/voronoi.exe")
echo "$zip"
