#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the program draws a picture and opens its help box, driven
# by docs/screenshot.script, and takes the shot itself. Then docs/screenshot.gif, the time-lapse
# of the same script that the test Timelapse.TheReadmeFilm makes. Then docs/web-screenshot.png and
# docs/web-phone-screenshot.png: the web page's drawing and layout tests in a headless Chromium
# (the tests WebPage.drawing and WebPage.layout take the same pictures).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/kleckso ] || scripts/build.sh
python3 tools/screenshot_script.py
KLECKSO_DISPLAY=headless KLECKSO_SCRIPT=docs/screenshot.script build/kleckso
echo "docs/screenshot.png written"
ctest --test-dir build -R '^Timelapse\.TheReadmeFilm$' --output-on-failure >/dev/null
cp build/screenshot.gif docs/screenshot.gif
echo "docs/screenshot.gif written"
[ -f build-web/index.html ] || scripts/build-web.sh
/usr/bin/python3 tests/web/page_test.py build-web drawing docs/web-screenshot.png
echo "docs/web-screenshot.png written"
/usr/bin/python3 tests/web/page_test.py build-web layout docs/web-phone-screenshot.png
echo "docs/web-phone-screenshot.png written"
