#!/usr/bin/env bash
# Checks the include rules (scripts/include-rules.sh) and the layout (clang-format), then runs clang-tidy (checks in
# .clang-tidy, every warning an error) over the project's sources in src/, with the compile
# commands of an already configured build (default: build-release).
set -euo pipefail
cd "$(dirname "$0")/.."

# The include rules first, and that they catch each kind of breach in a tree made to break them.
bash scripts/include-rules.sh src
breaking=$(mktemp -d)
trap 'rm -rf "$breaking"' EXIT
mkdir -p "$breaking/upload" "$breaking/cmd" "$breaking/json" "$breaking/http"
printf '#include "../http/client.h"\n' >"$breaking/upload/relative.cpp"
printf '#include <curl/curl.h>\n' >"$breaking/cmd/curl.cpp"
printf '#include <zlib.h>\n' >"$breaking/json/zlib.h"
printf '#include <curl/curl.h>\n#include <zlib.h>\n' >"$breaking/http/gzip_decoder.cpp"
caught=$(bash scripts/include-rules.sh "$breaking" 2>&1 | grep -c '   (' || true)
if [ "$caught" -ne 3 ]; then
  echo "static checks: the include rules caught $caught of 3 breaches in a tree made to break them" >&2
  exit 1
fi

# The layout, with one pinned clang-format for every machine.
bash scripts/format.sh --check || {
  echo "static checks: the layout differs from .clang-format; bash scripts/format.sh fixes it" >&2
  exit 1
}
echo "static checks: layout as .clang-format says"

build=${1:-build-release}
[ -f "$build/compile_commands.json" ] || { echo "static checks: no $build/compile_commands.json" >&2; exit 1; }
run-clang-tidy -p "$build" -j 2 -quiet "$PWD/src/" >"$build/clang-tidy.log" 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E -A3 ' (error|warning): ' >&2 || tail -n 40 "$build/clang-tidy.log" >&2
  echo "static checks: clang-tidy found problems, see $build/clang-tidy.log" >&2
  exit 1
}
echo "static checks: clang-tidy clean over src/"
