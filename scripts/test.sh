#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a warnings-as-errors
# build, and an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The stand-in service's own packages, exactly as its lockfile pins them.
npm ci --prefix tools/stand-in --no-audit --no-fund --loglevel=error

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DKESTROVAN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVAN_SANITIZE=OFF -DKESTROVAN_BENCH=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTROVAN_SANITIZE=ON -DKESTROVAN_BENCH=OFF

# Fuzzing and static checks: each fuzz target briefly over its seed corpus (a separate clang
# build), then clang-tidy over src/ with the first suite's compile commands.
bash scripts/fuzz.sh build-fuzz
bash scripts/static-checks.sh build
