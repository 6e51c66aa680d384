#!/usr/bin/env bash
# The linters beside the compiler's warnings: clang-tidy on the program and its tools, shellcheck
# on the shell scripts, flake8 on the Python files and ESLint on the page's scripts. Each finding
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# clang-tidy reads the compile commands of a configuration of its own: the optimised build's
# link-time optimisation flags are gcc's and mean nothing to it.
cmake -S . -B build-tidy -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DKLECKSO_BENCHMARKS=OFF -DKLECKSO_TESTS=OFF >/dev/null
git ls-files 'src/*.cpp' 'tools/*.cpp' |
    grep -Fxf <(sed -n 's|^ *"file": "'"$PWD"'/\(.*\)",\{0,1\}$|\1|p' build-tidy/compile_commands.json) |
    xargs -P "$jobs" -n 4 clang-tidy -p build-tidy --quiet --warnings-as-errors='*' 2>/dev/null

git ls-files '*.sh' | xargs shellcheck
git ls-files '*.py' | xargs flake8
[ -d node_modules/eslint ] || npm ci --no-audit --no-fund --silent
npx --no-install eslint web eslint.config.js
echo "Lint: clean"
