#!/usr/bin/env bash
# Writes the container's CA bundle to FILE: Mozilla's trusted roots from the ca-certificates
# package packaging/portable-debs.tsv pins (fetched by scripts/fetch-sources.sh), joined as
# update-ca-certificates joins them on a fresh Debian system: each of
# /usr/share/ca-certificates/mozilla/*.crt in byte order of its name (the order dpkg-reconfigure
# writes them into /etc/ca-certificates.conf), each ending in a newline. The build machine's own
# roots, and any it added under /usr/local/share/ca-certificates, never come into it.
# Usage: scripts/release/ca-bundle.sh FILE
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$1

cache=${KESTROVAN_SOURCES_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrovan-cli/sources}
read -r path sha256 < <(awk -F'\t' '!/^#/ && $6 == "ca-bundle" { print $8, $9 }' packaging/portable-debs.tsv)
deb=$cache/${path##*/}
[ -f "$deb" ] && [ "$(sha256sum "$deb" | cut -d' ' -f1)" = "$sha256" ] ||
  { echo "ca-bundle: $deb is missing or not as pinned: run scripts/fetch-sources.sh" >&2; exit 1; }
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
cd "$unpacked/usr/share/ca-certificates"
find mozilla -type f -name '*.crt' | LC_ALL=C sort | while read -r certificate; do
  sed -e '$a\' "$certificate"
done >"$out"
