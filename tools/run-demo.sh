#!/usr/bin/env bash
# Builds the demo (installing what it needs on Debian) and runs it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/deps.sh
need_packages "${DEMO_PACKAGES[@]}"
cmake -S . -B build/demo -DVORONOI_BUILD_TESTS=OFF -DVORONOI_BUILD_BENCHMARKS=OFF
cmake --build build/demo --parallel "$(nproc)"
exec build/demo/voronoi
