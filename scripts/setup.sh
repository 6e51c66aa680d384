#!/usr/bin/env bash
# Installs the Debian packages that building and testing KLECKSO need, when they are missing,
# and the page tests' npm dev dependency (axe-core) at the version of their lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

page_test_modules() {
    [ -f tests/web/node_modules/axe-core/axe.min.js ] ||
        npm ci --prefix tests/web --no-audit --no-fund --loglevel=error
}

packages=(g++ cmake make pkg-config libsdl2-dev libpng-dev libgif-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth clang clang-format libclang-rt-14-dev
          libx11-dev libxtst-dev libxml2-utils shared-mime-info xdg-utils libfile-mimeinfo-perl
          desktop-file-utils dpkg-dev groff-base
          emscripten binaryen terser chromium python3-websocket
          libcups2-dev cups-daemon cups-client cups-server-common cups-core-drivers)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && { page_test_modules; exit 0; }

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
page_test_modules
