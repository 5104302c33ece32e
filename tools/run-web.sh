#!/usr/bin/env bash
# Builds the demo as WebAssembly (installing what it needs on Debian) and serves its page at
# http://127.0.0.1:${PORT:-8080}/ until Ctrl+C.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
page=$(bash tools/build-web.sh)
echo "Open the URL below in a browser; Ctrl+C stops the server."
exec /usr/bin/python3 tools/serve-web.py "$page" "${PORT:-8080}"
