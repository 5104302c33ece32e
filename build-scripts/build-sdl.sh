#!/usr/bin/env bash
# build-sdl.sh TARGET: builds SDL2 from Debian's source for a cross target and installs it into
# the target's folder (tools/lib/targets.sh), once per build folder; prints that prefix. The
# Debian architectures use Debian's own SDL2 as it is (build-scripts/debian-sysroot.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/targets.sh
target=${1:-}
check_target "$target"
project=""
case $target in
  # A DLL beside the .exe, as Windows programs ship SDL.
  windows) options=(-DSDL_SHARED=ON -DSDL_STATIC=OFF) ;;
  # SDL's own configure probes emcc for minutes; a list of its sources compiles in seconds.
  web) project=$PWD/cmake/sdl-web options=() ;;
esac
# The program needs video, events and timers only. Debian's cross compilers also search the
# host's /usr/include, where SDL would find x86-64 libraries such as libsamplerate for its audio.
unused=(-DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF
  -DSDL_POWER=OFF -DSDL_LIBUDEV=OFF -DSDL_LIBSAMPLERATE=OFF)
build=$PWD/$(target_dir "$target")
prefix=$build/sdl
[[ -n ${TARGET_TOOLCHAINS[$target]:-} ]] ||
  { echo "build-sdl: $target uses Debian's own SDL2 (build-scripts/debian-sysroot.sh)" >&2; exit 2; }
toolchain=$PWD/$(target_toolchain "$target")
# The build is reused while this script, the toolchain file, which carries the target's flags,
# the sub-project that builds it (if any) and these options stay as they were.
built_with=$(cat build-scripts/build-sdl.sh "$toolchain" ${project:+"$project/CMakeLists.txt"} |
  sha256sum | cut -d' ' -f1
  printf '%s\n' "${options[@]}" "${unused[@]}")
if [[ -f $prefix/.built && $(cat "$prefix/.built") == "$built_with" ]]; then
  echo "$prefix"
  exit 0
fi
source=$(bash build-scripts/fetch-sdl-source.sh)
if [[ -n $project ]]; then
  options+=("-DSDL_SOURCE=$source")
else
  project=$source
fi
rm -rf "$build/sdl-build" "$prefix"
mkdir -p "$build"
echo "Building SDL2 for $target" >&2
# SDL's assertions name their source files: without the checkout's path, so that every clone
# builds the same library. The build hands the flags to the shell as they are written, so the
# path, which may hold spaces, is quoted there. Given through CFLAGS, the map comes before the
# toolchain file's own flags rather than replacing them. The compile commands are kept, for the
# checks that read each compile's flags.
CFLAGS="-ffile-prefix-map='$source=$(basename "$source")'" \
  cmake -S "$project" -B "$build/sdl-build" -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_TOOLCHAIN_FILE=$toolchain" "-DCMAKE_INSTALL_PREFIX=$prefix" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DSDL_TEST=OFF "${options[@]}" "${unused[@]}" \
  >"$build/sdl-configure.log" 2>&1 ||
  { tail -n 30 "$build/sdl-configure.log" >&2; exit 1; }
cmake --build "$build/sdl-build" --parallel "$(nproc)" >"$build/sdl-build.log" 2>&1 ||
  { tail -n 30 "$build/sdl-build.log" >&2; exit 1; }
cmake --install "$build/sdl-build" >/dev/null
echo "$built_with" >"$prefix/.built"
echo "$prefix"
