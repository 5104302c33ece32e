#!/usr/bin/env bash
# Builds the demo alone (installing what it needs on Debian) into build/demo and runs it. CMake's
# output goes to a log, shown only when the build fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/deps.sh
need_packages "${DEMO_PACKAGES[@]}"
mkdir -p build/demo
log=build/demo/build.log
echo "Building the demo in build/demo (log: $log)"
{
  cmake -S . -B build/demo &&
    cmake --build build/demo --target voronoi --parallel "$(nproc)"
} >"$log" 2>&1 || {
  tail -n 30 "$log" >&2
  echo "The build failed; the full log is $log" >&2
  exit 1
}
echo "Running build/demo/voronoi: close its window to quit (run that file to start it again)"
exec build/demo/voronoi
