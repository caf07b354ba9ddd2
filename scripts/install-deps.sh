#!/usr/bin/env bash
# Installs the Debian packages a task needs, then nothing more.
# Usage: scripts/install-deps.sh build   building the tool and running the stand-in service (the demo)
#        scripts/install-deps.sh release that, plus what scripts/release.sh packs the release with
#        scripts/install-deps.sh test    those, plus everything the tests, fuzzing, static checks,
#                                        packaging, benchmarks and the arm64 build use
#        scripts/install-deps.sh cross-arm64  the cross-compiler and emulator for arm64
# Idempotent: when everything is present it prints nothing and changes nothing.
set -euo pipefail

task=${1:-}
# dpkg-dev's dpkg-source unpacks the Debian source packages the self-contained build compiles;
# the OpenSSL and zlib it links come from pinned packages (packaging/portable-debs.tsv), not these.
build_packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev zlib1g-dev
  openssl ca-certificates
)
release_packages=(git dpkg-dev file minisign)
# What the self-contained program carries from the machine's Debian (the C library's static
# archives, nlohmann-json's headers): a release names each in its SBOM by the .deb Debian offers,
# so for a release they are kept at the version the package lists offer now, which for a machine
# made a while ago means its security updates.
bundled_packages=(libc6-dev nlohmann-json3-dev)
# Cross-compiling the self-contained program for arm64 (scripts/build-portable.sh --arch arm64),
# and running what it builds under emulation: its OpenSSL, zlib and C library are pinned .debs.
cross_arm64_packages=(gcc-aarch64-linux-gnu g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static)
# Each release's own clang, sanitizer runtime and clang-tidy, through the unversioned packages
# that follow its default (14 on Debian 12, 19 on Debian 13). googletest is GoogleTest's source,
# built with libc++ for the libc++ build.
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-dev clang-tidy
  curl tinyproxy nginx-light apache2 dnsmasq-base
  bash-completion zsh fish tzdata util-linux procps tmux iproute2
  dpkg-dev file lintian groff-base
  python3 shellcheck ruby
)
# The libc++ build uses clang 16 and libc++ 16, the oldest the tool supports, where the release
# has them (Debian 12); elsewhere the release's default clang with its libc++ (Debian 13). It runs
# the sanitizers too, whose runtimes come apart from clang 16 (the default's are libclang-rt-dev).
libcxx_oldest=(clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev)
libcxx_default=(libc++-dev libc++abi-dev)
case $task in
  build) packages=("${build_packages[@]}") ;;
  release) packages=("${build_packages[@]}" "${release_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${release_packages[@]}" "${test_packages[@]}" "${cross_arm64_packages[@]}") ;;
  cross-arm64) packages=("${cross_arm64_packages[@]}") ;;
  *) echo "usage: $0 build|release|test|cross-arm64" >&2; exit 2 ;;
esac
# Node.js runs the stand-in service; a machine may already carry its own build.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
# The packages of "$@" that are not installed, one a line.
not_installed() {
  local p
  for p in "$@"; do installed "$p" || echo "$p"; done
}
# Read whole before matching: grep -q would stop reading early, and under pipefail the
# writer's SIGPIPE would read as "no candidate".
has_candidate() {
  local policy
  policy=$(apt-cache policy "$1" 2>/dev/null)
  [[ $policy =~ Candidate:\ [^\(] ]]
}
# The packages of "$@" installed at another version than the package lists offer, one a line.
outdated() {
  local p policy
  for p in "$@"; do
    installed "$p" || continue
    policy=$(apt-cache policy "$p" 2>/dev/null)
    [[ $policy =~ Installed:\ ([^[:space:]]+).*Candidate:\ ([^[:space:]]+) ]] || continue
    [ "${BASH_REMATCH[2]}" = "(none)" ] || [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] || echo "$p"
  done
}

mapfile -t missing < <(not_installed "${packages[@]}")
libcxx=()
if [ "$task" = test ] && [ -n "$(not_installed "${libcxx_oldest[@]}")" ] &&
   [ -n "$(not_installed "${libcxx_default[@]}")" ]; then
  libcxx=(pending)
fi
stale=()
[[ $task == build || $task == cross-arm64 ]] || mapfile -t stale < <(outdated "${bundled_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#libcxx[@]} -eq 0 ] && [ ${#stale[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
# Which libc++ the release has is known only once the package lists are fresh.
if [ ${#libcxx[@]} -gt 0 ]; then
  if has_candidate "${libcxx_oldest[0]}"; then libcxx=("${libcxx_oldest[@]}"); else libcxx=("${libcxx_default[@]}"); fi
  missing+=("${libcxx[@]}")
fi
# Against the fresh lists: what they offer now.
[[ $task == build || $task == cross-arm64 ]] || mapfile -t stale < <(outdated "${bundled_packages[@]}")
missing+=("${stale[@]}")
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
