#!/usr/bin/env bash
# Installs the Debian packages that building and testing KLECKSO need, when they are missing,
# and the npm modules at the versions of their lock files: the page tests' accessibility checker
# (axe-core), the JavaScript linter (ESLint) and the class wall's WebSocket client (nats.ws), the
# one module the page itself sends.
set -euo pipefail
cd "$(dirname "$0")/.."

npm_modules() {
    [ -f tests/web/node_modules/axe-core/axe.min.js ] ||
        npm ci --prefix tests/web --no-audit --no-fund --loglevel=error
    [ -d node_modules/eslint ] || npm ci --no-audit --no-fund --loglevel=error
    [ -f web/npm/node_modules/nats.ws/esm/nats.js ] ||
        npm ci --prefix web/npm --no-audit --no-fund --loglevel=error
}

packages=(g++ cmake make pkg-config libsdl2-dev libpng-dev libgif-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth clang clang-format clang-tidy libclang-rt-14-dev
          libx11-dev libxtst-dev libxml2-utils shared-mime-info xdg-utils libfile-mimeinfo-perl
          desktop-file-utils dpkg-dev groff-base shellcheck flake8
          emscripten binaryen terser chromium python3-websocket nats-server libnats-dev
          libcups2-dev cups-daemon cups-client cups-server-common cups-core-drivers
          strace appstream zlib1g-dev libdbus-1-dev dbus-daemon gifsicle time)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Some machines bring their own Node.js with its npm; Debian's is taken only where there is none.
command -v npm >/dev/null || missing+=(nodejs npm)
[ ${#missing[@]} -eq 0 ] && { npm_modules; exit 0; }

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
npm_modules
