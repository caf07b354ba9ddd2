#!/usr/bin/env bash
# Builds the self-contained kestrovan-cli: one fully static Linux program carrying libcurl 8.14.1,
# nghttp2, c-ares, OpenSSL, zlib and glibc, that runs on any Linux of the same architecture
# whatever libraries it has. Prints the stripped program's path as its last line.
# Usage: scripts/build-portable.sh [--arch amd64|arm64] [BUILD_DIR]
#   --arch   the architecture to build for (default: this machine's); arm64 on an x86-64 machine
#            is cross-compiled with gcc-aarch64-linux-gnu (cmake/aarch64-linux-gnu.cmake), and
#            runs here under qemu-aarch64-static
#   BUILD_DIR  default build-portable, or build-portable-arm64 for a cross build
# The source archives are fetched once (scripts/fetch-sources.sh); after that nothing reaches
# the network, and the libraries are compiled again only when their archives or options change.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: $0 [--arch amd64|arm64] [BUILD_DIR]"
machine=$(dpkg --print-architecture)
arch=$machine
dir=
while [ $# -gt 0 ]; do
  case $1 in
    --arch) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; arch=$2; shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) dir=$1; shift ;;
  esac
done
case $arch in
  x86_64) arch=amd64 ;;
  aarch64) arch=arm64 ;;
esac
cross=()
if [ "$arch" != "$machine" ]; then
  case $machine/$arch in
    amd64/arm64) cross=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake") ;;
    *) echo "build-portable: cannot build for $arch on $machine (on amd64: amd64 or arm64)" >&2; exit 2 ;;
  esac
  dir=${dir:-build-portable-$arch}
fi
dir=${dir:-build-portable}

bash scripts/install-deps.sh build
[ ${#cross[@]} -eq 0 ] || bash scripts/install-deps.sh "cross-$arch"
bash scripts/fetch-sources.sh >/dev/null
mkdir -p "$dir"
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVAN_WERROR=ON -DKESTROVAN_PORTABLE=ON "${cross[@]}" &&
       cmake --build "$dir" --target kestrovan-cli; } >"$dir/build.log" 2>&1; then
  tail -n 40 "$dir/build.log"
  echo "build-portable: FAILED, the log is in $dir/build.log" >&2
  exit 1
fi
program=$dir/kestrovan-cli
strip_tool=strip
[ ${#cross[@]} -eq 0 ] || strip_tool=aarch64-linux-gnu-strip
"$strip_tool" --strip-all -o "$program" "$dir/src/kestrovan-cli"
realpath "$program"
