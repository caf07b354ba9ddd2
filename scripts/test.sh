#!/usr/bin/env bash
# Installs what is missing, then runs every check and ends with one tally line,
#   N passed, M failed
# counting every test case of every build, the demo, each fuzz target and the static checks,
# followed by the wall time. Build progress is kept in log files and shown only when a build
# fails. Exits non-zero when anything failed. The builds:
#   build-release  Release with warnings as errors, tests, benchmarks and the Debian package
#   build-asan     Debug with AddressSanitizer and UndefinedBehaviorSanitizer
#   build-libcxx   Release with clang and LLVM's libc++, warnings as errors, tests and the Debian
#                  package (GoogleTest built from /usr/src/googletest; no benchmarks); clang++-16,
#                  else the newest clang++-N whose libc++ is installed
#   build-fuzz     clang with libFuzzer (scripts/fuzz.sh)
set -uo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
passed=0
failed=0

finish() {
  local elapsed=$((SECONDS - started))
  echo "$passed passed, $failed failed"
  printf 'wall time: %dm%02ds\n' $((elapsed / 60)) $((elapsed % 60))
  [ "$failed" -eq 0 ]
  exit
}

if ! { bash scripts/install-deps.sh test &&
       npm ci --prefix tools/stand-in --no-audit --no-fund --loglevel=error; } >/dev/null; then
  echo "test: installing the test dependencies failed"
  failed=$((failed + 1))
  finish
fi

# Adds one step's result (its exit status) to the tally.
count_step() {
  if [ "$1" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

# An attribute of the root element of a GoogleTest XML report.
xml_count() { sed -n "s/.*<testsuites[^>]* $1=\"\([0-9]*\)\".*/\1/p" "$2" | head -n 1; }

# Configures and builds DIR with the given options, runs its CTest tests, and tallies every
# GoogleTest case from the binaries' XML reports. A test binary that failed without a failing
# case (a crash, a time-out, a sanitizer report at exit) counts as one more failure.
run_suite() {
  local name=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  if ! { cmake -S . -B "$dir" -G Ninja -DKESTROVAN_WERROR=ON -DKESTROVAN_TESTS=ON "$@" &&
         cmake --build "$dir"; } >"$dir/build.log" 2>&1; then
    grep -E -A 30 '^FAILED:|CMake Error' "$dir/build.log" | head -n 120 || tail -n 60 "$dir/build.log"
    echo "$name: build FAILED, the log is in $dir/build.log"
    failed=$((failed + 1))
    return
  fi

  # Absolute: CTest runs each test binary in its own build folder.
  local reports=$PWD/$dir/test-reports
  rm -rf "$reports"
  GTEST_OUTPUT="xml:$reports/" ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" >"$dir/ctest.log" 2>&1
  local failed_binaries
  failed_binaries=$(sed -E -n 's/^[[:space:]]*[0-9]+ - ([^ ]+) \(.*\)$/\1/p' "$dir/ctest.log")

  local suite_passed=0 suite_failed=0 report binary tests failures errors disabled skipped
  for report in "$reports"/*.xml; do
    [ -e "$report" ] || continue
    tests=$(xml_count tests "$report")
    failures=$(xml_count failures "$report")
    errors=$(xml_count errors "$report")
    disabled=$(xml_count disabled "$report")
    skipped=$(grep -c 'result="skipped"' "$report")
    suite_passed=$((suite_passed + tests - failures - errors - disabled - skipped))
    suite_failed=$((suite_failed + failures + errors))
  done
  for binary in $failed_binaries; do
    report=$reports/$binary.xml
    if [ ! -e "$report" ] || [ $(($(xml_count failures "$report") + $(xml_count errors "$report"))) -eq 0 ]; then
      suite_failed=$((suite_failed + 1))
    fi
  done
  if [ -n "$failed_binaries" ] || [ "$suite_failed" -gt 0 ]; then
    cat "$dir/ctest.log"
  fi
  echo "$name: $suite_passed passed, $suite_failed failed"
  passed=$((passed + suite_passed))
  failed=$((failed + suite_failed))
}

# The compiler for the libc++ suite: clang++-16 when present, else the newest clang++-N on PATH
# with its libc++ installed. Prints nothing when there is none.
libcxx_clang() {
  if command -v clang++-16 >/dev/null; then
    echo clang++-16
    return
  fi
  local version
  for version in $(compgen -c clang++- | sed -n 's/^clang++-\([0-9][0-9]*\)$/\1/p' | sort -rnu); do
    if [ -e "/usr/lib/llvm-$version/lib/libc++.so" ] || [ -e "/usr/lib/llvm-$version/lib/libc++.a" ]; then
      echo "clang++-$version"
      return
    fi
  done
}

bash tests/demo/demo_test.sh
count_step $?

run_suite "Release, warnings as errors" build-release \
  -DCMAKE_BUILD_TYPE=Release -DKESTROVAN_SANITIZE=OFF -DKESTROVAN_BENCH=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "Debug, ASan + UBSan" build-asan \
  -DCMAKE_BUILD_TYPE=Debug -DKESTROVAN_SANITIZE=ON -DKESTROVAN_BENCH=OFF

libcxx_compiler=$(libcxx_clang)
if [ -n "$libcxx_compiler" ]; then
  run_suite "clang + libc++, warnings as errors" build-libcxx \
    -DCMAKE_CXX_COMPILER="$libcxx_compiler" -DKESTROVAN_LIBCXX=ON \
    -DCMAKE_BUILD_TYPE=Release -DKESTROVAN_SANITIZE=OFF -DKESTROVAN_BENCH=OFF
else
  echo "clang + libc++, warnings as errors: FAILED, no clang++-16 on PATH, nor a clang++-N with its libc++ in /usr/lib/llvm-N/lib"
  failed=$((failed + 1))
fi

# Each fuzz target over its seed corpus (a separate clang build), then clang-tidy over src/
# with the Release build's compile commands.
fuzz_log=$(mktemp)
bash scripts/fuzz.sh build-fuzz | tee "$fuzz_log"
passed=$((passed + $(grep -c '^fuzz: .*, no fault$' "$fuzz_log")))
failed=$((failed + $(grep -c '^fuzz: .*: FAILED' "$fuzz_log")))
rm -f "$fuzz_log"

bash scripts/static-checks.sh build-release
count_step $?

finish
