#!/usr/bin/env bash
# Installs the Debian packages that building and testing KLECKSO need, when they are missing.
set -euo pipefail

packages=(g++ cmake make pkg-config libsdl2-dev libpng-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth clang clang-format libclang-rt-14-dev
          libx11-dev libxtst-dev libxml2-utils shared-mime-info xdg-utils libfile-mimeinfo-perl
          desktop-file-utils dpkg-dev groff-base
          emscripten chromium python3-websocket
          clang-tidy shellcheck flake8)

# The page's checking tools come from npm, as package-lock.json pins them.
install_npm_tools() {
    [ -d node_modules ] || npm ci --no-audit --no-fund --silent
}
cd "$(dirname "$0")/.."

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Some machines bring their own Node.js with its npm; Debian's is taken only where there is none.
command -v npm >/dev/null || missing+=(nodejs npm)
[ ${#missing[@]} -eq 0 ] && { install_npm_tools; exit 0; }

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_npm_tools
