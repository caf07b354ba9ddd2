#!/usr/bin/env bash
# Lays out the C++ sources as .clang-format says, with the one clang-format pinned in tools/format
# (each clang release lays code out a little differently, so every machine uses the same one).
# Usage: scripts/format.sh           rewrite the files in place
#        scripts/format.sh --check   change nothing; fail and name the files that differ
# The generated Unicode tables are left as the generator writes them.
set -euo pipefail
cd "$(dirname "$0")/.."

# The package's own binary, not its Node wrapper, whose failure would end in a stack trace.
clang_format=tools/format/node_modules/clang-format/bin/linux_x64/clang-format
[ -x "$clang_format" ] || npm ci --prefix tools/format --no-audit --no-fund --loglevel=error >/dev/null
mode=(-i)
[ "${1:-}" = --check ] && mode=(--dry-run -Werror)
git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'bench/*.cpp' 'bench/*.h' |
  grep -v '^src/text/unicode_tables.cpp$' | xargs "$clang_format" "${mode[@]}"
