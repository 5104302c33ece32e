#!/usr/bin/env bash
# build-web.sh [--program] [CMAKE_OPTION...]: builds the demo as WebAssembly (installing what it
# needs on Debian) into the web target's project folder, and prints the folder: the page
# index.html with index.js and index.wasm, and the pixel digests that run under node (with
# --program, the page alone, as the release needs). SDL2 comes from Debian's source, built once
# per build folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/deps.sh
need_packages "${WEB_PACKAGES[@]}"
only=()
[[ ${1:-} != --program ]] || { only=(--program); shift; }
bash build-scripts/cross-build.sh "${only[@]}" web "-DVORONOI_DIGEST_LEVELS=O2;O3;Oz" "$@"
