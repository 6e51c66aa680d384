#!/usr/bin/env bash
# Checks the formatting, then builds (warnings are errors) and runs every test: an optimised
# build, the loader fuzz target for a fixed number of runs, then every test again under
# AddressSanitizer and UndefinedBehaviorSanitizer (but the browser's, whose program is not built
# with them).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

find src tests bench tools \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run -Werror

scripts/build.sh -DKLECKSO_WERROR=ON
# The web page, which the browser tests open in a headless Chromium.
scripts/build-web.sh
ctest --test-dir build --output-on-failure -j "$jobs"

# Fixed seed and run count, so the run is repeatable.
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLECKSO_FUZZ=ON \
    -DKLECKSO_SANITIZE=ON -DKLECKSO_BENCHMARKS=OFF -DKLECKSO_WERROR=ON
cmake --build build-fuzz --target load_fuzzer -j "$jobs"
corpus=$(mktemp -d)
build-fuzz/tests/fuzz/load_fuzzer -seed=1 -runs=3000 -max_len=600 "$corpus"
rm -rf "$corpus"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKLECKSO_SANITIZE=ON -DKLECKSO_BENCHMARKS=OFF \
    -DKLECKSO_WERROR=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -E '^WebPage\.'
