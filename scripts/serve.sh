#!/usr/bin/env bash
# Serves the browser page on this machine only (make serve): builds it first (scripts/web.sh),
# then serves build/web on http://127.0.0.1:PORT/ until Ctrl+C.
#   scripts/serve.sh [PORT]     (default 8000)
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8000}

scripts/web.sh
echo "Open http://127.0.0.1:$port/ in a browser; Ctrl+C stops the server."
exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web
