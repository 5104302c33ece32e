#!/usr/bin/env bash
# Builds the demo (installing what it needs on Debian) and runs it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/deps.sh
need_packages "${DEMO_PACKAGES[@]}"
cmake -S . -B build/demo
cmake --build build/demo --target voronoi --parallel "$(nproc)"
exec build/demo/voronoi
