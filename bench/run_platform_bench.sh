#!/bin/bash
# The platform's speed figures: poll cost headless and in the window, stroke latency and the
# showing of a change when the program waits; the window once under SDL's offscreen driver and
# once under a virtual X server (when xvfb-run is installed).
#
#   bench/run_platform_bench.sh [BUILD_DIR]      (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bench=$build/bench/platform_bench
if [[ ! -x $bench ]]; then
    echo "run_platform_bench: $bench is missing (build the target platform_bench)" >&2
    exit 2
fi

echo "== window on SDL's offscreen driver"
SDL_VIDEODRIVER=offscreen "$bench"
if command -v xvfb-run >/dev/null; then
    echo "== window under a virtual X server (1920x1080: the window opens at 1280x960)"
    env -u SDL_VIDEODRIVER xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$bench"
else
    echo "== xvfb-run is not installed: no figures under X"
fi
