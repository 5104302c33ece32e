#!/usr/bin/env bash
# Builds everything (installing what it needs on Debian) and runs every test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/deps.sh
need_packages "${DEMO_PACKAGES[@]}" libgtest-dev libbenchmark-dev

jobs=$(nproc)
stage() { printf '\n==== %s\n' "$*"; }

stage "Build (Release, warnings as errors)"
cmake -S . -B build/test -DVORONOI_WARNINGS_AS_ERRORS=ON
cmake --build build/test --parallel "$jobs"

stage "Tests"
ctest --test-dir build/test --output-on-failure --parallel "$jobs" --timeout 300
