# shellcheck shell=bash
# Sourced by the scripts that build for other platforms: the one table of cross targets, and where
# their builds live. Paths are relative to the project's root, where every script runs.

# Target name -> its toolchain file in cmake/toolchains/.
declare -A TARGET_TOOLCHAINS=(
  [windows]=mingw-w64-x86_64
  [arm64]=aarch64-linux-gnu
  [web]=emscripten
)

# Target name -> the build targets of what a user downloads (cross-build.sh --program): the
# program, and for the page the steps that finish and check it after its link.
# shellcheck disable=SC2034  # read by build-scripts/cross-build.sh
declare -A TARGET_PROGRAM=(
  [windows]="voronoi voronoi_sdl_dll"
  [arm64]=voronoi
  [web]="page_script_tag page_asyncify_check"
)

# Exits with a usage line unless $1 names a cross target.
check_target() {
  [[ -n ${1:-} && -n ${TARGET_TOOLCHAINS[$1]:-} ]] ||
    { echo "unknown target '${1:-}': one of ${!TARGET_TOOLCHAINS[*]}" >&2; exit 2; }
}
# build/TARGET holds everything built for a target: SDL in sdl/, the project in project/; for
# arm64, Debian's own SDL2 unpacked in sysroot/ (build-scripts/arm64-sysroot.sh), where its toolchain file
# looks.
target_dir() { echo "build/$1"; }
target_project_dir() { echo "build/$1/project"; }
