#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, then runs each one briefly over its committed
# seed corpus, fuzz/corpus/<target>/: a fixed seed, a bounded time, memory and time per input.
# New inputs go to a scratch directory, never into the committed corpus; an input that breaks a
# target is kept in BUILD_DIR/fuzz-artifacts/ and the end of the target's log is shown.
# Prints one line per target, "fuzz: TARGET: N inputs, no fault" or "fuzz: TARGET: FAILED ...",
# and exits non-zero when the build or any target failed.
# Usage: scripts/fuzz.sh [BUILD_DIR] (default build-fuzz); FUZZ_SECONDS sets the time per target.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-20}

mkdir -p "$build"
# The fuzz targets alone: the tests run under the sanitizers in the libc++ build.
configure=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVAN_FUZZ=ON -DKESTROVAN_BENCH=OFF
  -DKESTROVAN_TESTS=OFF -DKESTROVAN_WERROR=ON)
if ! { cmake -S . -B "$build" -G Ninja "${configure[@]}" &&
       cmake --build "$build"; } >>"$build/build.log" 2>&1; then
  tail -n 60 "$build/build.log"
  echo "fuzz: build: FAILED, the log is in $build/build.log"
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  mkdir -p "$scratch/$target" "$build/fuzz-artifacts"
  log="$build/fuzz-$target.log"
  if ! "$build/fuzz/$target" -seed=1 -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-" \
      "$scratch/$target" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $target: FAILED, the input is in $build/fuzz-artifacts/, the log in $log"
    status=1
    continue
  fi
  echo "fuzz: $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') inputs, no fault"
done
exit "$status"
