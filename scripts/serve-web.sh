#!/usr/bin/env bash
# Builds the web page and serves it on this machine only; prints the address to open.
# serve-web.sh [PORT] (default 8640)
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8640}
scripts/build-web.sh
echo "KLECKSO! im Browser: http://127.0.0.1:$port/"
exec /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory build-web "$port"
