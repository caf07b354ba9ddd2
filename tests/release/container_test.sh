#!/usr/bin/env bash
# The container of a release folder: its root filesystem (container-root/) holds exactly the
# program and the trusted roots, at the paths the Containerfile and the program use, the roots
# being those the pinned ca-certificates package gives, whatever the build machine trusts; the
# Containerfile runs the program as user 65532 and carries the OCI labels. The program, run in
# the root with chroot as that user (no container engine needed), uploads the sample fonts to the
# stand-in, whose CA stands at the bundle path, finding it there by itself. Needs root.
# Usage: tests/release/container_test.sh DIST
test_name=container
source "$(dirname "$0")/lib.sh"
dist=$(cd "$1" && pwd)

layout() {
  local files
  files=$(cd "$dist/container-root" && find . -mindepth 1 ! -type d | LC_ALL=C sort | paste -sd' ')
  [ "$files" = "./etc/ssl/certs/ca-certificates.crt ./usr/bin/kestrovan-cli" ] || { echo "$files"; return 1; }
}
check "the root holds the program and the trusted roots" layout

# The Containerfile the release wrote: the version and commit filled in, run as 65532.
containerfile() {
  local file=$dist/Containerfile version label
  version=$(sed -n 's/^project(kestrovan-cli VERSION \([0-9][0-9.]*\) .*/\1/p' "$repo/CMakeLists.txt")
  [ -f "$file" ] || { echo "no Containerfile in $dist"; return 1; }
  # One stage a root, the image the stage of the architecture built for.
  for label in 'FROM scratch AS amd64' 'COPY container-root/ /' 'FROM scratch AS arm64' 'COPY container-root-arm64/ /' \
    'FROM ${TARGETARCH}' 'USER 65532:65532' 'ENTRYPOINT \["/usr/bin/kestrovan-cli"\]'; do
    grep -qx "$label" "$file" || { echo "no line $label"; return 1; }
  done
  for label in "source=\"https://github.com/kestrovan/kestrovan-cli\"" "version=\"$version\"" \
    'revision="[0-9a-f]{40}"' 'licenses="Apache-2.0"'; do
    grep -Eq "^ *(LABEL )?org\.opencontainers\.image\.$label( \\\\)?\$" "$file" || { echo "no label $label"; return 1; }
  done
}
check "the Containerfile: USER 65532:65532, the OCI labels with this version and a commit" containerfile

# The bundle is the pinned package's, byte for byte: not the build machine's, which may hold
# roots added locally (/usr/local/share/ca-certificates, an inspecting proxy's).
pinned_bundle() {
  bash "$repo/scripts/release/ca-bundle.sh" "$tmp/pinned.crt" || return 1
  cmp "$tmp/pinned.crt" "$dist/container-root/etc/ssl/certs/ca-certificates.crt" ||
    { echo "$(grep -c BEGIN "$dist/container-root/etc/ssl/certs/ca-certificates.crt") roots, the package gives $(grep -c BEGIN "$tmp/pinned.crt")"; return 1; }
}
check "the root's trusted roots are those of the pinned ca-certificates package" pinned_bundle

root=$tmp/root
cp -a "$dist/container-root" "$root"
start_stand_in
cp "$stand_in_ca" "$root/etc/ssl/certs/ca-certificates.crt"
sample_fonts "$root/fonts"
# A program that is not self-contained (an ordinary build's) brings the libraries it loads.
if ! file -L "$root/usr/bin/kestrovan-cli" | grep -q 'statically linked'; then
  for library in $(ldd "$root/usr/bin/kestrovan-cli" | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done
fi

upload_in_root() {
  local status
  timeout 60 env -i KESTROVAN_API_KEY=box-org:box-app:secret KESTROVAN_API_HOST="$stand_in_https" \
    "$(command -v chroot)" --userspec=65532:65532 "$root" /usr/bin/kestrovan-cli asset_upload /fonts >"$tmp/out" 2>"$tmp/err"
  status=$?
  [ "$status" -eq 0 ] && [ "$(grep -c '"Cached Asset URL"' "$tmp/out")" -eq 4 ] ||
    { echo "exit status $status"; cat "$tmp/out" "$tmp/err"; return 1; }
}
check "an upload from inside the root as user 65532, trusting the bundle at its path" upload_in_root
finish
