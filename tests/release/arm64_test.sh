#!/usr/bin/env bash
# The arm64 artefacts of a release folder, run here under qemu-aarch64-static (no arm64 hardware
# needed): the archive's program is a static aarch64 program that prints its version and uploads
# the sample fonts over HTTPS to the stand-in, trusting the CA SSL_CERT_FILE names; the .deb, the
# npm package and the container root carry the same program, for arm64; install.sh --arch
# aarch64 installs it from the release, and refuses an architecture without a prebuilt program,
# naming those with one.
# Usage: tests/release/arm64_test.sh DIST
test_name=arm64
source "$(dirname "$0")/lib.sh"
dist=$(cd "$1" && pwd)
version=$(sed -n 's/^project(kestrovan-cli VERSION \([0-9][0-9.]*\) .*/\1/p' "$repo/CMakeLists.txt")
archive=kestrovan-cli-$version-linux-aarch64.tar.gz

mkdir -p "$tmp/archive" "$tmp/deb" "$tmp/npm"
tar -xzf "$dist/$archive" -C "$tmp/archive" || { failed "the archive" "cannot unpack $dist/$archive"; finish; }
program=$tmp/archive/kestrovan-cli-$version-linux-aarch64/bin/kestrovan-cli

static_aarch64() {
  file "$program" | grep -q 'ELF 64-bit LSB executable, ARM aarch64.*statically linked' || { file "$program"; return 1; }
}
check "the archive's program: a static aarch64 program" static_aarch64

emulated_version() {
  qemu-aarch64-static "$program" version | grep -qx "kestrovan-cli: $version"
}
check "under qemu-aarch64-static: prints its version" emulated_version

start_stand_in
sample_fonts "$tmp/fonts"
emulated_upload() {
  local status
  timeout 120 env -i KESTROVAN_API_KEY=box-org:box-app:secret KESTROVAN_API_HOST="$stand_in_https" \
    SSL_CERT_FILE="$stand_in_ca" "$(command -v qemu-aarch64-static)" "$program" asset_upload "$tmp/fonts" \
    >"$tmp/out" 2>"$tmp/err"
  status=$?
  [ "$status" -eq 0 ] && [ "$(grep -c '"Cached Asset URL"' "$tmp/out")" -eq 4 ] ||
    { echo "exit status $status"; cat "$tmp/out" "$tmp/err"; return 1; }
}
check "under qemu-aarch64-static: uploads the sample fonts over HTTPS, trusting SSL_CERT_FILE's CA" emulated_upload

deb=$dist/kestrovan-cli_${version}_arm64.deb
debian_package() {
  [ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || { echo "Architecture: $(dpkg-deb -f "$deb" Architecture)"; return 1; }
  dpkg-deb -x "$deb" "$tmp/deb" && cmp "$program" "$tmp/deb/usr/bin/kestrovan-cli" || return 1
  lintian --allow-root --no-tag-display-limit "$deb" >"$tmp/lintian" 2>&1 || { cat "$tmp/lintian"; return 1; }
  ! grep -E '^[EW]: ' "$tmp/lintian"
}
check "the .deb: for arm64, the same program, lintian finds no error or warning" debian_package

npm_package() {
  local tarball=$dist/kestrovan-cli-linux-arm64-$version.tgz manifest
  tar -xzf "$tarball" -C "$tmp/npm" || return 1
  cmp "$program" "$tmp/npm/package/bin/kestrovan-cli" || return 1
  manifest=$(node -p 'const m = require(process.argv[1]); `${m.name} ${m.version} ${m.os} ${m.cpu}`' \
    "$tmp/npm/package/package.json")
  [ "$manifest" = "@kestrovan-cli/linux-arm64 $version linux arm64" ] || { echo "$manifest"; return 1; }
  tar -xzOf "$dist/kestrovan-cli-$version.tgz" package/package.json |
    node -e 'const m = JSON.parse(require("node:fs").readFileSync(0, "utf8"));
      process.exit(m.optionalDependencies["@kestrovan-cli/linux-arm64"] === process.argv[1] ? 0 : 1)' "$version" ||
    { echo "the launcher does not list @kestrovan-cli/linux-arm64 $version"; return 1; }
}
check "npm: @kestrovan-cli/linux-arm64 (linux, arm64) with the same program, the launcher's optional dependency" npm_package

container_root() {
  local root=$dist/container-root-arm64 files
  files=$(cd "$root" && find . -mindepth 1 ! -type d | LC_ALL=C sort | paste -sd' ')
  [ "$files" = "./etc/ssl/certs/ca-certificates.crt ./usr/bin/kestrovan-cli" ] || { echo "$files"; return 1; }
  cmp "$program" "$root/usr/bin/kestrovan-cli" &&
    cmp "$dist/container-root/etc/ssl/certs/ca-certificates.crt" "$root/etc/ssl/certs/ca-certificates.crt"
}
check "the arm64 container root: the same program and the trusted roots of x86-64's" container_root

listed() {
  local file
  for file in "$archive" "kestrovan-cli_${version}_arm64.deb" "kestrovan-cli-linux-arm64-$version.tgz" \
    container-root-arm64/usr/bin/kestrovan-cli; do
    grep -q "  $file\$" "$dist/SHA256SUMS" || { echo "SHA256SUMS does not list $file"; return 1; }
  done
  grep -q "\"packageFileName\": \"$archive\"" "$dist"/kestrovan-cli-*.spdx.json || { echo "the SBOM does not name $archive"; return 1; }
}
check "SHA256SUMS and the SBOM name the arm64 artefacts" listed

# install.sh from a local copy of the release, signed with a throw-away key and laid out as the
# releases site is.
signed_release "$dist"
mkdir -p "$tmp/site/v$version"
cp "$signed_dist/$archive" "$signed_dist/SHA256SUMS" "$signed_dist/SHA256SUMS.minisig" "$tmp/site/v$version/"
serve_folder "$tmp/site"
install_for() {
  env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$tmp/home" KESTROVAN_CLI_PUBLIC_KEY="$release_public_key" \
    dash "$repo/install.sh" --base-url "$served_url" --prefix "$tmp/prefix-$1" --arch "$1" >"$tmp/out" 2>"$tmp/err"
}
install_arch() {
  local installed arch
  for arch in aarch64 arm64; do
    install_for "$arch" || { cat "$tmp/out" "$tmp/err"; return 1; }
    installed=$tmp/prefix-$arch/bin/kestrovan-cli
    cmp "$program" "$installed" && qemu-aarch64-static "$installed" version | grep -qx "kestrovan-cli: $version" ||
      { echo "--arch $arch did not install the aarch64 program"; return 1; }
  done
}
check "install.sh --arch aarch64 (and arm64): the aarch64 program, from a local copy of the release" install_arch

unknown_arch() {
  ! install_for riscv64 || { echo "installed"; return 1; }
  grep -q 'x86_64 (amd64) or aarch64 (arm64)' "$tmp/err" && [ ! -e "$tmp/prefix-riscv64" ] || { cat "$tmp/err"; return 1; }
}
check "install.sh --arch riscv64: refused, naming the architectures with a prebuilt program" unknown_arch
finish
