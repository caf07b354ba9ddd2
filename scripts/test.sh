#!/usr/bin/env bash
# Installs what is missing, then runs every check and ends with one tally line,
#   N passed, M failed
# counting every test case of every build, the demo, each fuzz target and the static checks,
# followed by the wall time. Build progress is kept in log files and shown only when a build
# fails. Exits non-zero when anything failed. The builds:
#   build-release  Release with warnings as errors, tests, benchmarks and the Debian package; the
#                  demo runs its binary
#   build-portable the self-contained static program (scripts/build-portable.sh) with the
#                  end-to-end tests and its runs in bare roots; the release folder is packed from
#                  it (scripts/release.sh, tests/release/release_test.sh, which builds a second
#                  release from scratch in a copy of the tree, removed after the comparison)
#   build-portable-arm64 the same for arm64, cross-compiled (scripts/build-portable.sh --arch
#                  arm64), its end-to-end tests run under qemu-aarch64-static; the release packs
#                  its program too
#   build-libcxx-san clang with LLVM's libc++, AddressSanitizer and UndefinedBehaviorSanitizer,
#                  warnings as errors and every test (GoogleTest built from /usr/src/googletest
#                  with the same flags; no benchmarks); clang++-16, else the newest clang++-N whose
#                  libc++ is installed
#   build-fuzz     the libFuzzer targets alone, with clang and libstdc++ (scripts/fuzz.sh)
set -uo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
passed=0
failed=0

# What ran where: a test case that runs in several builds counts once in each.
suites=()

finish() {
  local elapsed=$((SECONDS - started))
  [ ${#suites[@]} -eq 0 ] || printf 'test cases per build: %s\n' "$(IFS=';' && echo "${suites[*]}" | sed 's/;/; /g')"
  echo "$passed passed, $failed failed"
  printf 'wall time: %dm%02ds\n' $((elapsed / 60)) $((elapsed % 60))
  [ "$failed" -eq 0 ]
  exit
}

if ! { bash scripts/install-deps.sh test &&
       npm ci --prefix tools/stand-in --no-audit --no-fund --loglevel=error &&
       npm ci --prefix tools/format --no-audit --no-fund --loglevel=error; } >/dev/null; then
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

# build_suite DIR [--only "TEST..."] CMAKE_OPTION...
# Configures and builds DIR with the given options (with --only, just the named tests and what
# they need), its output in DIR/build.log; the status says whether it built.
build_suite() {
  local dir=$1
  shift
  local targets=()
  if [ "$1" = --only ]; then
    read -r -a targets <<<"$2"
    targets=(--target "${targets[@]}")
    shift 2
  fi
  mkdir -p "$dir"
  { cmake -S . -B "$dir" -G Ninja -DKESTROVAN_WERROR=ON -DKESTROVAN_TESTS=ON "$@" &&
    cmake --build "$dir" "${targets[@]}"; } >"$dir/build.log" 2>&1
}

# The builds started early, by folder: their process ids.
declare -A building=()
# The background job started last: the next one waits for it to end.
queued=

# in_background COMMAND...
# Runs COMMAND in the background, niced, once the job queued before it has ended: one job at a
# time fills the cores the steps' tests leave idle, in the order the steps need them, and never
# competes for memory with another. Sets queued to its process id.
in_background() {
  local before=$queued
  (
    renice -n 10 -p "$BASHPID" >/dev/null 2>&1
    if [ -n "$before" ]; then
      while kill -0 "$before" 2>/dev/null; do sleep 1; done
    fi
    "$@"
  ) </dev/null 3>&- &
  queued=$!
}

# start_build DIR [--only "TEST..."] CMAKE_OPTION...
# Queues build_suite in the background (in_background). Its run_suite, given the same folder,
# awaits it.
start_build() {
  in_background build_suite "$@" >/dev/null 2>&1
  building[$1]=$queued
}

# run_suite NAME DIR [--only "TEST..."] [--under "COMMAND..."] [--meanwhile FUNCTION] CMAKE_OPTION...
# Builds DIR with the given options (or awaits its start_build), runs its CTest tests, and
# tallies every GoogleTest case from the binaries' XML reports. A test binary that failed
# without a failing case (a crash, a time-out, a sanitizer report at exit) counts as one more
# failure. --only builds just the named tests (and what they need) and runs just those; --under
# runs CTest through a command (such as setarch), which its test processes inherit. The tests
# labelled e2e or network mostly wait on child processes and servers, so they run with more
# jobs than cores, after the others have run with one a core (the memory-heavy ones hold a
# lock); --meanwhile calls FUNCTION just before them, to start the next build.
run_suite() {
  local name=$1 dir=$2
  shift 2
  local only=() under=() selection=() meanwhile=: built
  while [ $# -gt 0 ]; do
    case $1 in
      --only) read -r -a only <<<"$2" ;;
      --under) read -r -a under <<<"$2" ;;
      --meanwhile) meanwhile=$2 ;;
      *) break ;;
    esac
    shift 2
  done
  if [ ${#only[@]} -gt 0 ]; then
    selection=(-R "^($(IFS='|' && echo "${only[*]}"))\$")
  fi
  if [ -n "${building[$dir]:-}" ]; then
    wait "${building[$dir]}"
    built=$?
    unset "building[$dir]"
  elif [ ${#only[@]} -gt 0 ]; then
    build_suite "$dir" --only "${only[*]}" "$@"
    built=$?
  else
    build_suite "$dir" "$@"
    built=$?
  fi
  if [ "$built" -ne 0 ]; then
    grep -E -A 30 '^FAILED:|CMake Error' "$dir/build.log" | head -n 120 || tail -n 60 "$dir/build.log"
    echo "$name: build FAILED, the log is in $dir/build.log"
    failed=$((failed + 1))
    "$meanwhile"
    return
  fi

  # Absolute: CTest runs each test binary in its own build folder.
  local reports=$PWD/$dir/test-reports
  rm -rf "$reports"
  local cores
  cores=$(nproc)
  {
    GTEST_OUTPUT="xml:$reports/" "${under[@]}" ctest --test-dir "$dir" --output-on-failure -j "$cores" \
      -LE "$waiting_labels" "${selection[@]}"
    "$meanwhile" >&3
    GTEST_OUTPUT="xml:$reports/" "${under[@]}" ctest --test-dir "$dir" --output-on-failure \
      -j $((2 * cores + 2)) -L "$waiting_labels" "${selection[@]}"
  } 3>&1 >"$dir/ctest.log" 2>&1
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
  suites+=("$name $((suite_passed + suite_failed))")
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

# The labels of the tests that wait more than they compute (tests/CMakeLists.txt).
waiting_labels='^(e2e|network)$'

# One line when a step starts, with the time it takes on a fresh two-core machine, and one when it
# ends, with its count and time: the whole command takes long enough to look stuck otherwise.
step_number=0
step_started=0
step_counts_before=0
begin_step() {
  step_number=$((step_number + 1))
  step_started=$SECONDS
  step_counts_before=$((passed + failed))
  echo "[$step_number/$steps] $1 (about $2)"
}
end_step() {
  local took=$((SECONDS - step_started))
  printf '[%d/%d] done: %d counted in %dm%02ds\n' "$step_number" "$steps" $((passed + failed - step_counts_before)) \
    $((took / 60)) $((took % 60))
}
steps=8

# Each build but the first is compiled in the background, niced, one after another in the order
# of the steps, from the moment the Release build's end-to-end tests start waiting (start_builds):
# while the steps run their tests and installs, the next builds fill the cores they leave idle,
# and a step finds its build done or under way. The fuzz targets build and run and the static
# checks run the same way, last, their lines kept for their own steps.
portable_tests="e2e_cli_test e2e_shell_completion_test e2e_upload_test e2e_fault_test e2e_resend_test
  e2e_upload_flags_test e2e_concurrency_test e2e_pressure_test e2e_verbose_test e2e_stand_in_test
  e2e_pressure_held_lines_test e2e_portable_root_test"
# The self-contained builds are compiled with scripts/release.sh's file prefix maps (their C and
# C++ flags): the release step packs their programs, and the release's reproducibility check
# proves the two agree.
release_flags="-ffile-prefix-map=$PWD/= -ffile-prefix-map=$PWD/build-portable/="
portable_options=(-DCMAKE_BUILD_TYPE=Release -DKESTROVAN_PORTABLE=ON -DKESTROVAN_BENCH=OFF
  -DCMAKE_C_FLAGS="$release_flags" -DCMAKE_CXX_FLAGS="$release_flags")
arm64_flags="-ffile-prefix-map=$PWD/= -ffile-prefix-map=$PWD/build-portable-arm64/="
arm64_options=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" -DCMAKE_BUILD_TYPE=Release
  -DKESTROVAN_PORTABLE=ON -DKESTROVAN_BENCH=OFF -DCMAKE_C_FLAGS="$arm64_flags" -DCMAKE_CXX_FLAGS="$arm64_flags")
libcxx_compiler=$(libcxx_clang)
libcxx_options=(-DCMAKE_CXX_COMPILER="$libcxx_compiler" -DKESTROVAN_LIBCXX=ON -DKESTROVAN_SANITIZE=ON
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVAN_BENCH=OFF)
portable_sources=1
fuzz_log=$(mktemp)
static_log=$(mktemp)
start_builds() {
  if bash scripts/fetch-sources.sh >/dev/null; then
    CFLAGS=$release_flags CXXFLAGS=$release_flags start_build build-portable --only "$(echo $portable_tests)" \
      "${portable_options[@]}"
    CFLAGS=$arm64_flags CXXFLAGS=$arm64_flags start_build build-portable-arm64 --only "$(echo $portable_tests)" \
      "${arm64_options[@]}"
  else
    portable_sources=0
  fi
  [ -z "$libcxx_compiler" ] || start_build build-libcxx-san "${libcxx_options[@]}"
  in_background bash scripts/fuzz.sh build-fuzz >"$fuzz_log" 2>&1
  fuzzing=$queued
  in_background bash scripts/static-checks.sh build-release >"$static_log" 2>&1
  checking=$queued
}

begin_step "Release build with warnings as errors: its tests, the Debian package and lintian" "6 min"
run_suite "Release, warnings as errors" build-release --meanwhile start_builds \
  -DCMAKE_BUILD_TYPE=Release -DKESTROVAN_SANITIZE=OFF -DKESTROVAN_BENCH=ON
end_step

begin_step "the demo, with the Release build's binary" "30 s"
KESTROVAN_BUILD_DIR=build-release bash tests/demo/demo_test.sh
count_step $?
end_step

# The self-contained program (scripts/build-portable.sh, its libraries compiled once into
# build-portable): the end-to-end tests against it, and runs of it in bare roots. Its tests link
# the same libcurl 8.14.1 as the program, so what they ask libcurl agrees with what it runs.
begin_step "self-contained static build (libcurl compiled once): the end-to-end tests, bare roots" "4 min"
if [ "$portable_sources" -eq 1 ]; then
  run_suite "Self-contained (static), end to end" build-portable --only "$(echo $portable_tests)" \
    "${portable_options[@]}"
else
  echo "Self-contained (static), end to end: FAILED, its source archives could not be fetched"
  failed=$((failed + 1))
fi
end_step

# The same program for arm64, cross-compiled in build-portable-arm64 with its end-to-end tests,
# which run under qemu-aarch64-static (CMAKE_CROSSCOMPILING_EMULATOR) and start the program
# through it: every case of the step above (214), the bare roots too. Under emulation the
# program is several times slower; the cases whose waits it outlasts take longer ones there.
begin_step "arm64 self-contained build, cross-compiled: the end-to-end tests under qemu-aarch64" "6 min"
if [ "$portable_sources" -eq 1 ]; then
  CFLAGS=$arm64_flags CXXFLAGS=$arm64_flags run_suite "Self-contained arm64 (emulated), end to end" \
    build-portable-arm64 --only "$(echo $portable_tests)" "${arm64_options[@]}"
else
  echo "Self-contained arm64 (emulated), end to end: FAILED, its source archives could not be fetched"
  failed=$((failed + 1))
fi
end_step

# The release folder built twice (here from build-portable's program and libraries, and in a copy
# elsewhere from scratch) and compared, then its artefacts: the npm packages through npx, the
# install script, the container root under chroot and docs/ci.md's jobs, against the stand-in.
# One count per check.
begin_step "the release: dist/ built twice and compared, then each way to install it" "13 min"
release_log=$(mktemp)
bash tests/release/release_test.sh --build-dir build-portable | tee "$release_log"
release_tally=$(sed -n 's/^release: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$release_log")
if [ -n "$release_tally" ]; then
  read -r release_passed release_failed <<<"$release_tally"
  passed=$((passed + release_passed))
  failed=$((failed + release_failed))
else
  echo "release: FAILED, the test ended without its tally"
  failed=$((failed + 1))
fi
rm -f "$release_log"
end_step

# A second standard library and the sanitizers in one build: every test under ASan + UBSan with
# libc++.
begin_step "clang + libc++ build with ASan + UBSan and warnings as errors: every test" "7 min"
if [ -n "$libcxx_compiler" ]; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite "clang + libc++, ASan + UBSan" build-libcxx-san "${libcxx_options[@]}"
else
  echo "clang + libc++, ASan + UBSan: FAILED, no clang++-16 on PATH, nor a clang++-N with its libc++ in /usr/lib/llvm-N/lib"
  failed=$((failed + 1))
fi
end_step

# Debian's libFuzzer is built for libstdc++ and does not link with libc++: the fuzz targets get a
# clang build of their own, without the tests, then each runs over its seed corpus.
begin_step "fuzz targets (clang, ASan + UBSan, no tests): each over its corpus" "3 min"
wait "$fuzzing"
cat "$fuzz_log"
passed=$((passed + $(grep -c '^fuzz: .*, no fault$' "$fuzz_log")))
failed=$((failed + $(grep -c '^fuzz: .*: FAILED' "$fuzz_log")))
rm -f "$fuzz_log"
end_step

# clang-tidy over src/ with the Release build's compile commands, the include rules and the layout.
begin_step "static checks" "2.5 min"
wait "$checking"
checked=$?
cat "$static_log"
rm -f "$static_log"
count_step "$checked"
end_step

finish
