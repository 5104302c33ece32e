#!/usr/bin/env bash
# build-web.sh [CMAKE_OPTION...]: builds the demo as WebAssembly (installing what it needs on
# Debian) into the web target's project folder, and prints the folder: the page index.html with
# index.js and index.wasm, and the pixel digests that run under node. SDL2 comes from Debian's
# source, built once per build folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/deps.sh
need_packages "${WEB_PACKAGES[@]}"
bash build-scripts/cross-build.sh web "-DVORONOI_DIGEST_LEVELS=O2;O3;Oz" "$@"
