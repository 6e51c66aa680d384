#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs each
# from its seed corpus in tests/fuzz/corpus/<target>/ for SECONDS (default 12), then prints the
# executions, coverage and findings per target. The seed corpora stay as they are: each run
# works on a copy, kept with its findings under build-fuzz/runs/<target>/.
#   FUZZ_TARGETS="load png"  only these targets (default: all)
#   FUZZ_JOBS=N              N processes per target (default 1)
# Ends with status 1 when a target found a fault (its input is in runs/<target>/findings/).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-12}
jobs=${FUZZ_JOBS:-1}
targets=${FUZZ_TARGETS:-load png driver script main_loop wall}

CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLECKSO_FUZZ=ON \
    -DKLECKSO_SANITIZE=ON -DKLECKSO_BENCHMARKS=OFF -DKLECKSO_WERROR=ON >/dev/null
if ! cmake --build build-fuzz --target fuzz_targets -j "$(nproc)" >build-fuzz/build.log 2>&1; then
    cat build-fuzz/build.log
    exit 1
fi

# Memory: no single allocation over 64 MB and no more than 1 GB resident, so a file that makes
# a reader grow is a finding like a crash.
options=(-max_total_time="$seconds" -malloc_limit_mb=64 -rss_limit_mb=1024 -print_final_stats=1
         -timeout=25)
declare -A max_len=([load]=600 [png]=8192 [driver]=32768 [script]=4096 [main_loop]=2048 [wall]=8192)

# The targets' scratch directories go into a temporary directory of the run's own.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

found=0
printf '%-10s %12s %8s %8s  %s\n' target executions cov features findings
for target in $targets; do
    run=$PWD/build-fuzz/runs/$target
    rm -rf "$run"
    mkdir -p "$run/corpus" "$run/findings" "$run/logs"
    cp tests/fuzz/corpus/"$target"/* "$run/corpus/"
    # Absolute paths: the targets work in their scratch directory.
    (cd "$run/logs" && "$OLDPWD/build-fuzz/tests/fuzz/${target}_fuzzer" "${options[@]}" \
        -max_len="${max_len[$target]}" -jobs="$jobs" -workers="$jobs" \
        -artifact_prefix="$run/findings/" "$run/corpus" >"$run/logs/driver.log" 2>&1) || true
    logs=("$run"/logs/fuzz-*.log)
    [ -e "${logs[0]}" ] || logs=("$run/logs/driver.log")
    executions=$(cat "${logs[@]}" | sed -n 's/^stat::number_of_executed_units: *//p' |
        awk '{s += $1} END {print s + 0}')
    cov=$(cat "${logs[@]}" | sed -n 's/.*DONE *cov: \([0-9]*\) ft: \([0-9]*\).*/\1 \2/p' |
        sort -n | tail -1)
    findings=$(find "$run/findings" -type f | wc -l)
    printf '%-10s %12s %8s %8s  %s\n' "$target" "$executions" "${cov% *}" "${cov#* }" "$findings"
    [ "$findings" -eq 0 ] || found=1
done
exit $found
