#!/usr/bin/env bash
# Checks the formatting and runs the linters, then builds (warnings are errors) and runs every
# test: an optimised build, each fuzz target from its seed corpus for 12 seconds, then every test
# again under AddressSanitizer and UndefinedBehaviorSanitizer (but the browser's, whose program is
# not built with them).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

find src tests bench tools \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run -Werror
scripts/lint.sh

scripts/build.sh -DKLECKSO_WERROR=ON
# The web page, which the browser tests open in a headless Chromium.
scripts/build-web.sh
ctest --test-dir build --output-on-failure -j "$jobs"

scripts/fuzz.sh 12

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKLECKSO_SANITIZE=ON -DKLECKSO_BENCHMARKS=OFF \
    -DKLECKSO_WERROR=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -E '^WebPage\.'
