#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the program draws a picture and opens its help box, driven
# by docs/screenshot.script, and takes the shot itself.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/kleckso ] || scripts/build.sh
python3 tools/screenshot_script.py
KLECKSO_DISPLAY=headless KLECKSO_SCRIPT=docs/screenshot.script build/kleckso
echo "docs/screenshot.png written"
