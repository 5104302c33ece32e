#!/usr/bin/env bash
# Builds the demo as WebAssembly (installing what it needs on Debian) and serves its page at
# http://127.0.0.1:${PORT:-8080}/ until Ctrl+C.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
port=${PORT:-8080}
# A port someone else holds is told before the build, which can take minutes, not after it.
if [[ -x /usr/bin/python3 ]]; then /usr/bin/python3 tools/serve-web.py --check-port "$port"; fi
page=$(bash build-scripts/build-web.sh)
exec /usr/bin/python3 tools/serve-web.py "$page" "$port"
