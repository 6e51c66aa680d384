#!/usr/bin/env bash
# Builds the web page and serves it on this machine only; prints the address to open.
# serve-web.sh [PORT] (default 8640)
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8640}
scripts/build-web.sh
echo "KLECKSO! im Browser: http://127.0.0.1:$port/"
# The wasm goes out as application/wasm whatever the machine's list of types says: the browser
# compiles it while it arrives only then.
exec /usr/bin/python3 -c '
import functools, http.server, sys
http.server.SimpleHTTPRequestHandler.extensions_map[".wasm"] = "application/wasm"
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory="build-web")
http.server.test(HandlerClass=handler, port=int(sys.argv[1]), bind="127.0.0.1")
' "$port"
