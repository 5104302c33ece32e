#!/usr/bin/env bash
# cross-build.sh [--program | --unit-suite] TARGET [CMAKE_ARGS...]: builds the program and the
# pixel digest for a cross target (tools/lib/targets.sh) against SDL built for it, or for a Debian
# architecture against Debian's own SDL2 of it (build-scripts/debian-sysroot.sh), into that
# target's project folder; prints the folder. Both the SDL and the project folder are reused by
# later calls. With --program, only what a user downloads is built (TARGET_PROGRAM, the program
# alone for a Debian architecture): configured the same, so its bytes are those of a whole build.
# With --unit-suite (a Debian architecture), the sysroot also holds Debian's GoogleTest of it and
# the headless unit suite is built too, for ctest to run under qemu.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/debian-archive.sh
source tools/lib/targets.sh
program="" unit_suite=""
case ${1:-} in
  --program) program=yes; shift ;;
  --unit-suite) unit_suite=yes; shift ;;
esac
target=${1:-}
check_target "$target"
shift
only=()
if [[ -n $program ]]; then
  read -r -a only <<<"${TARGET_PROGRAM[$target]:-voronoi}"
  only=(--target "${only[@]}")
fi
toolchain=$PWD/$(target_toolchain "$target")
options=()
if [[ -n ${DEBIAN_ARCHES[$target]:-} ]]; then
  prefix=$(bash build-scripts/debian-sysroot.sh ${unit_suite:+--unit-suite} "$target")
  options=("-DVORONOI_DEBIAN_TRIPLET=$(arch_field "$target" triplet)"
    "-DVORONOI_DEBIAN_MULTIARCH=$(arch_field "$target" multiarch)" "-DVORONOI_TARGET_SYSROOT=${prefix%/usr}")
  # The sysroot from a release other than the machine's is a newer one (debian-sysroot.sh).
  read -r sysroot_suite _ <"${prefix%/usr}/.made"
  debian_archive
  [[ $sysroot_suite == "$DEBIAN_SUITE" ]] || options+=(-DVORONOI_SYSROOT_NEWER_LIBC=ON)
  # ctest runs each test program through qemu, with the sysroot as its root.
  [[ -z $unit_suite ]] ||
    options+=(-DVORONOI_CROSS_UNIT_TESTS=ON "-DCMAKE_CROSSCOMPILING_EMULATOR=$(arch_field "$target" qemu);-L;${prefix%/usr}")
else
  [[ -z $unit_suite ]] || { echo "cross-build: --unit-suite is for a Debian architecture" >&2; exit 2; }
  prefix=$(bash build-scripts/build-sdl.sh "$target")
fi
# SDL built here has its CMake files in lib/, Debian's own in the multiarch folder below it.
# find stops at the first itself: a reader that stopped early would kill it by SIGPIPE.
sdl_dir=$(find "$prefix/lib" -maxdepth 4 \( -name SDL2Config.cmake -o -name sdl2-config.cmake \) -printf '%h\n' -quit)
[[ -n $sdl_dir ]] || { echo "cross-build: no SDL2 CMake files under $prefix/lib" >&2; exit 1; }
project=$PWD/$(target_project_dir "$target")
log=$PWD/$(target_dir "$target")/project.log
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
    "-DSDL2_DIR=$sdl_dir" -DVORONOI_BUILD_TESTS=ON -DVORONOI_WARNINGS_AS_ERRORS=ON \
    "${options[@]}" "$@" &&
    cmake --build "$project" --parallel "$(nproc)" "${only[@]}"
} >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
echo "$project"
