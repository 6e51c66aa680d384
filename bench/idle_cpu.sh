#!/bin/bash
# CPU use of the window while the program waits for input: build/kleckso runs under a virtual X
# server, first in the greeting, then (after Enter) in the main loop; for each, the user and
# system time it spends in IDLE_SECONDS (default 10) is read from /proc/PID/stat and printed as a
# percentage of one core, with the resident memory.
#
#   bench/idle_cpu.sh [BUILD_DIR]      (default: build)
set -euo pipefail

inner() {
    local build=$1 seconds=$2
    local dir
    dir=$(mktemp -d)
    cd "$dir"
    env -u SDL_VIDEODRIVER KLECKSO_DISPLAY=window "$build/kleckso" >/dev/null 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"' EXIT

    # The window is there when a key can be sent to it.
    local tries=0
    until "$build/bench/x_send_key" 'KLECKSO!' Shift_L 2>/dev/null; do
        tries=$((tries + 1))
        if ((tries > 100)); then
            echo "idle_cpu: no window appeared" >&2
            exit 1
        fi
        sleep 0.1
    done

    local ticks
    ticks=$(getconf CLK_TCK)
    measure() {
        local what=$1
        sleep 1
        local before after
        before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
        sleep "$seconds"
        after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
        local rss
        rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
        awk -v d=$((after - before)) -v t="$ticks" -v s="$seconds" -v w="$what" -v r="$rss" \
            'BEGIN { printf "idle %-18s %6.2f %% of one core over %d s, resident %.1f MiB\n",
                     w, 100 * d / t / s, s, r / 1024 }'
    }
    measure "in the greeting:"
    "$build/bench/x_send_key" 'KLECKSO!' Return
    measure "in the main loop:"
}

if [[ ${1:-} == --inside ]]; then
    inner "$2" "$3"
    exit
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
build=$(cd "$build" && pwd)
seconds=${IDLE_SECONDS:-10}

if ! command -v xvfb-run >/dev/null; then
    echo "idle_cpu: xvfb-run is not installed" >&2
    exit 2
fi
for file in "$build/kleckso" "$build/bench/x_send_key"; do
    if [[ ! -x $file ]]; then
        echo "idle_cpu: $file is missing (build the targets kleckso and x_send_key)" >&2
        exit 2
    fi
done

xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" --inside "$build" "$seconds"
