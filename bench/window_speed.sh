#!/bin/bash
# The window at the speed of the hand, in one run, side by side with the floor (bench/sdl_floor,
# the least an SDL2 program does to paint on motion) and any other builds of the program given:
# each under an X server of its own, driven and watched from the outside by bench/window_probe
# through real X input and XGetImage. Then a full-screen save and load in the window against one
# write + fsync and a tight decode of the same records. Prints figures; no test runs it (about a
# minute a program).
#
#   bench/window_speed.sh [BUILD_DIR [OTHER_KLECKSO ...]]      (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
for file in kleckso bench/window_probe bench/sdl_floor bench/window_files_bench; do
    if [[ ! -x $build/$file ]]; then
        echo "window_speed: $build/$file is missing (build it first)" >&2
        exit 2
    fi
done
command -v Xvfb >/dev/null || { echo "window_speed: Xvfb is not installed" >&2; exit 2; }
probe=$build/bench/window_probe
scratch=$(mktemp -d)
xvfb=""
program=""
cleanup() {
    [[ -n $program ]] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

# An X server of its own, its number read from -displayfd.
start_x() {
    rm -f "$scratch/display"
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
    xvfb=$!
    until [[ -s $scratch/display ]]; do sleep 0.05; done
    DISPLAY=:$(head -1 "$scratch/display")
    export DISPLAY
}
stop_x() {
    if kill "$xvfb" 2>/dev/null; then wait "$xvfb" 2>/dev/null || true; fi
    xvfb=""
}

figure() { sed -n "s/.*$1=\([0-9.-]*\).*/\1/p" <<<"$2"; }

# One program: idle, latency, stroke, held still. Its figures go into $scratch/NAME.
measure() {
    local name=$1 title=$2
    shift 2
    start_x
    mkdir -p "$scratch/run-$name"
    (cd "$scratch/run-$name" && exec env -u SDL_VIDEODRIVER HOME="$scratch/run-$name" "$@" \
        >/dev/null 2>&1) &
    program=$!
    local pid=$program
    [[ $title == KLECKSO! ]] && "$probe" key "$title" Return
    sleep 1.5
    local idle lat stroke hold press
    idle=$("$probe" idle "$pid" 10)
    lat=$("$probe" lat "$title" 200)
    press=$("$probe" press "$title" 50)
    stroke=$("$probe" stroke "$title" "$pid")
    hold=$("$probe" hold "$title" "$pid" 5)
    if kill "$program" 2>/dev/null; then wait "$program" 2>/dev/null || true; fi
    program=""
    stop_x
    printf '%s %s %s %s %s %s %s %s\n' "$(figure latency_median_ms "$lat")" \
        "$(figure latency_p99_ms "$lat")" "$(figure stroke_cpu_pct "$stroke")" \
        "$(figure held_still_cpu_pct "$hold")" "$(figure idle_cpu_pct "$idle")" \
        "$(figure missed "$lat")" "$(figure first_point_median_ms "$press")" \
        "$(figure first_point_p99_ms "$press")" >"$scratch/$name"
}

# The program as it comes, and with the chord window off: only a stroke's first point may differ.
names=(KLECKSO no-chord)
measure KLECKSO 'KLECKSO!' "$build/kleckso"
measure no-chord 'KLECKSO!' env KLECKSO_CHORD_MS=0 "$build/kleckso"
n=0
for other in "$@"; do
    n=$((n + 1))
    names+=("other$n")
    measure "other$n" 'KLECKSO!' "$other"
done
names+=(floor)
measure floor floor "$build/bench/sdl_floor"

printf '%-40s' ""
for name in "${names[@]}"; do printf '%12s' "$name"; done
echo
row=0
for label in "ink latency median (ms)" "ink latency p99 (ms)" \
    "CPU, 2,000-event stroke at 1 kHz (%)" "CPU, button held still 5 s (%)" \
    "CPU, idle 10 s (%)" "moves that never showed" \
    "first point of a stroke, median (ms)" "first point of a stroke, p99 (ms)"; do
    row=$((row + 1))
    printf '%-40s' "$label"
    for name in "${names[@]}"; do printf '%12s' "$(cut -d' ' -f$row "$scratch/$name")"; done
    echo
done
n=0
for other in "$@"; do n=$((n + 1)); echo "other$n: $other"; done

echo
start_x
env -u SDL_VIDEODRIVER "$build/bench/window_files_bench" 3
stop_x
