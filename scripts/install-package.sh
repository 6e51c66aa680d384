#!/usr/bin/env bash
# Makes the Debian package of the build in build/ (another build folder: KLECKSO_BUILD) and
# installs it with apt, through sudo when not root. Further arguments go to apt-get; --simulate
# shows what it would do, which needs no root.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${KLECKSO_BUILD:-build}" && pwd)
(cd "$build" && cpack -G DEB)
# The newest package there, which cpack has just made.
package=$(find "$build" -maxdepth 1 -name 'kleckso_*.deb' -printf '%T@ %p\n' | sort -n | tail -n 1 |
    cut -d' ' -f2-)

sudo=""
[ "$(id -u)" -eq 0 ] || [[ " $* " == *" --simulate "* ]] || sudo="sudo"
$sudo apt-get install -y "$@" "$package"
