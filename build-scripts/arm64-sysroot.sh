#!/usr/bin/env bash
# arm64-sysroot.sh: the arm64 sysroot, by its older name: build-scripts/debian-sysroot.sh arm64.
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/debian-sysroot.sh" arm64
