#!/usr/bin/env bash
# build-web.sh [CMAKE_OPTION...]: builds the demo as WebAssembly into build/web (installing what it
# needs on Debian): the page index.html with index.js and index.wasm, and the pixel digests that
# run under node. SDL2 comes from Debian's source, built once into build/web/sdl.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/deps.sh
need_packages "${WEB_PACKAGES[@]}"
sdl=$(bash tools/build-sdl.sh web)
cmake -S . -B build/web "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchains/emscripten.cmake" \
  "-DSDL2_DIR=$sdl/lib/cmake/SDL2" "-DVORONOI_DIGEST_LEVELS=O2;O3" "$@"
cmake --build build/web --parallel "$(nproc)"
