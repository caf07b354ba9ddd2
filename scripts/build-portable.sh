#!/usr/bin/env bash
# Builds the self-contained kestrovan-cli: one fully static x86-64 Linux program carrying
# libcurl 8.14.1, nghttp2, c-ares, OpenSSL, zlib and glibc, that runs on any Linux of the same
# architecture whatever libraries it has. Prints the stripped program's path as its last line.
# Usage: scripts/build-portable.sh [BUILD_DIR]   (default build-portable)
# The source archives are fetched once (scripts/fetch-sources.sh); after that nothing reaches
# the network, and the libraries are compiled again only when their archives or options change.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-portable}

bash scripts/install-deps.sh build
bash scripts/fetch-sources.sh >/dev/null
mkdir -p "$dir"
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVAN_WERROR=ON -DKESTROVAN_PORTABLE=ON &&
       cmake --build "$dir" --target kestrovan-cli; } >"$dir/build.log" 2>&1; then
  tail -n 40 "$dir/build.log"
  echo "build-portable: FAILED, the log is in $dir/build.log" >&2
  exit 1
fi
program=$dir/kestrovan-cli
strip --strip-all -o "$program" "$dir/src/kestrovan-cli"
realpath "$program"
