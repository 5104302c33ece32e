#!/usr/bin/env bash
# cross-build.sh [--program] TARGET [CMAKE_ARGS...]: builds the program and the pixel digest for a
# cross target (tools/lib/targets.sh) against SDL built for it, into that target's project folder;
# prints the folder. Both the SDL build and the project folder are reused by later calls. With
# --program, only what a user downloads is built (TARGET_PROGRAM): configured the same, so its
# bytes are those of a whole build.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/targets.sh
program=""
[[ ${1:-} != --program ]] || { program=yes; shift; }
target=${1:-}
check_target "$target"
shift
only=()
if [[ -n $program ]]; then
  read -r -a only <<<"${TARGET_PROGRAM[$target]}"
  only=(--target "${only[@]}")
fi
prefix=$(bash build-scripts/build-sdl.sh "$target")
# SDL built here has its CMake files in lib/, Debian's own in the multiarch folder below it.
# find stops at the first itself: a reader that stopped early would kill it by SIGPIPE.
sdl_dir=$(find "$prefix/lib" -maxdepth 4 \( -name SDL2Config.cmake -o -name sdl2-config.cmake \) -printf '%h\n' -quit)
[[ -n $sdl_dir ]] || { echo "cross-build: no SDL2 CMake files under $prefix/lib" >&2; exit 1; }
project=$PWD/$(target_project_dir "$target")
log=$PWD/$(target_dir "$target")/project.log
toolchain=$PWD/cmake/toolchains/${TARGET_TOOLCHAINS[$target]}.cmake
# The toolchain file's flags only seed a new cache: after a change to it the folder starts anew.
stamp=$project/toolchain.sha256
if [[ -d $project && $(cat "$stamp" 2>/dev/null) != "$(sha256sum <"$toolchain")" ]]; then
  rm -rf "$project"
fi
mkdir -p "$project"
sha256sum <"$toolchain" >"$stamp"
echo "Building voronoi for $target (log: $log)" >&2
{
  cmake -S . -B "$project" -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_TOOLCHAIN_FILE=$toolchain" \
    "-DSDL2_DIR=$sdl_dir" -DVORONOI_BUILD_TESTS=ON -DVORONOI_WARNINGS_AS_ERRORS=ON "$@" &&
    cmake --build "$project" --parallel "$(nproc)" "${only[@]}"
} >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
echo "$project"
