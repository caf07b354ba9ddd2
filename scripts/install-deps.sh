#!/usr/bin/env bash
# Installs the Debian packages a task needs, then nothing more.
# Usage: scripts/install-deps.sh build   building the tool and running the stand-in service (the demo)
#        scripts/install-deps.sh test    that, plus everything the tests, fuzzing, static checks,
#                                        packaging and benchmarks use
# Idempotent: when everything is present it prints nothing and changes nothing.
set -euo pipefail

task=${1:-}
build_packages=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev zlib1g-dev
  openssl ca-certificates
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-tidy
  curl tinyproxy nginx-light
  bash-completion zsh fish tzdata util-linux procps
  dpkg-dev file lintian groff-base
)
case $task in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac
# Node.js runs the stand-in service; a machine may already carry its own build.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
echo "installing: ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
