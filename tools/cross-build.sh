#!/usr/bin/env bash
# cross-build.sh TARGET [CMAKE_ARGS...]: builds the program and the pixel digest for a cross
# target (windows, arm64 or web) against SDL built for it, in build/TARGET/project (build/web
# itself for the web, the folder the page is served from); prints that folder. Both the SDL
# build and the project folder are reused by later calls.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
target=${1:?usage: cross-build.sh windows|arm64|web [CMAKE_ARGS...]}
shift
case $target in
  windows) toolchain=mingw-w64-x86_64 ;;
  arm64) toolchain=aarch64-linux-gnu ;;
  web) toolchain=emscripten ;;
  *) echo "cross-build: unknown target $target" >&2; exit 2 ;;
esac
prefix=$(bash tools/build-sdl.sh "$target")
project=$PWD/build/$target/project
[[ $target != web ]] || project=$PWD/build/web
log=$PWD/build/$target/project.log
echo "Building voronoi for $target" >&2
{
  cmake -S . -B "$project" -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchains/$toolchain.cmake" \
    "-DSDL2_DIR=$prefix/lib/cmake/SDL2" -DVORONOI_WARNINGS_AS_ERRORS=ON "$@" &&
    cmake --build "$project" --parallel "$(nproc)"
} >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
echo "$project"
