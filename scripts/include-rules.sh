#!/usr/bin/env bash
# The include rules the build's per-module include roots cannot see, over src/ (or the folder
# given): no relative include, which would reach any module by its path; libcurl's headers only
# in the HTTP client; zlib's only in its gzip decoder. Prints each breach; fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-src}

breaches=$(
  grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"\.\./' "$root" |
    sed 's/$/   (relative include)/' || true
  grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*<curl/' "$root" |
    grep -v "^$root/http/" | sed 's/$/   (libcurl outside http)/' || true
  grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*<zlib\.h>' "$root" |
    grep -vE "^$root/http/gzip_decoder\.(h|cpp):" | sed 's/$/   (zlib outside the gzip decoder)/' || true
)
if [ -n "$breaches" ]; then
  echo "include rules broken:" >&2
  echo "$breaches" >&2
  exit 1
fi
echo "include rules: kept over $root/"
