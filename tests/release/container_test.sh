#!/usr/bin/env bash
# The container's root filesystem of a release folder (container-root/): exactly the program and
# the trusted roots, at the paths packaging/container/Containerfile and the program use; the
# program run in it with chroot (no container engine needed) uploads the sample fonts to the
# stand-in, whose CA stands at the bundle path, finding it there by itself. Needs root.
# Usage: tests/release/container_test.sh DIST
test_name=container
source "$(dirname "$0")/lib.sh"
dist=$(cd "$1" && pwd)

layout() {
  local files
  files=$(cd "$dist/container-root" && find . -mindepth 1 ! -type d | LC_ALL=C sort | paste -sd' ')
  [ "$files" = "./etc/ssl/certs/ca-certificates.crt ./usr/bin/kestrovan-cli" ] || { echo "$files"; return 1; }
  grep -qx 'FROM scratch' "$repo/packaging/container/Containerfile" &&
    grep -qx 'COPY container-root/ /' "$repo/packaging/container/Containerfile" &&
    grep -qx 'ENTRYPOINT \["/usr/bin/kestrovan-cli"\]' "$repo/packaging/container/Containerfile"
}
check "the root holds the program and the trusted roots, as the Containerfile says" layout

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
    "$(command -v chroot)" "$root" /usr/bin/kestrovan-cli asset_upload /fonts >"$tmp/out" 2>"$tmp/err"
  status=$?
  [ "$status" -eq 0 ] && [ "$(grep -c '"Cached Asset URL"' "$tmp/out")" -eq 4 ] ||
    { echo "exit status $status"; cat "$tmp/out" "$tmp/err"; return 1; }
}
check "an upload from inside the root, trusting the bundle at its path" upload_in_root
finish
