#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy, every warning an error) over the project's sources in
# src/, with the compile commands of an already configured build (default: build-release).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-release}
[ -f "$build/compile_commands.json" ] || { echo "static checks: no $build/compile_commands.json" >&2; exit 1; }
run-clang-tidy -p "$build" -j 2 -quiet "$PWD/src/" >"$build/clang-tidy.log" 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E -A3 ' (error|warning): ' >&2 || tail -n 40 "$build/clang-tidy.log" >&2
  echo "static checks: clang-tidy found problems, see $build/clang-tidy.log" >&2
  exit 1
}
echo "static checks: clang-tidy clean over src/"
