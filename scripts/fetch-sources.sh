#!/usr/bin/env bash
# Fetches the source archives the self-contained build compiles (packaging/portable-sources.tsv)
# from Debian's source packages, once, into a cache, and checks each against its SHA-256.
# Prints the cache's path as its last line. Archives already there and intact are not fetched
# again, so a second run needs no network.
#   KESTROVAN_SOURCES_DIR   the cache (default ~/.cache/kestrovan-cli/sources)
#   KESTROVAN_DEBIAN_MIRROR the Debian mirror (default: the machine's own, else deb.debian.org)
# apt-get works from a deb-src list, package lists and cache of its own in a scratch folder:
# the machine's apt sources and state are left as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

components=packaging/portable-sources.tsv
cache=${KESTROVAN_SOURCES_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrovan-cli/sources}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
mkdir -p "$cache"

intact() { [ -f "$cache/$1" ] && [ "$(sha256sum "$cache/$1" | cut -d' ' -f1)" = "$2" ]; }

# The Debian source packages whose archive is missing or damaged, as NAME/SUITE ARCHIVE SHA256.
wanted=()
while IFS=$'\t' read -r name _version _licence _origin package archive sha256; do
  [[ -z $name || $name == \#* ]] && continue
  intact "$archive" "$sha256" || wanted+=("$package $archive $sha256")
done <"$components"
if [ ${#wanted[@]} -eq 0 ]; then
  echo "$cache"
  exit 0
fi

mirror=${KESTROVAN_DEBIAN_MIRROR:-$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
  grep -m 1 -v security || true)}
mirror=${mirror:-http://deb.debian.org/debian}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{parts,lists/partial,cache/archives/partial,download}
for suite in $(printf '%s\n' "${wanted[@]}" | sed 's|^[^/]*/\([^ ]*\) .*|\1|' | sort -u); do
  echo "deb-src [signed-by=$keyring] $mirror $suite main"
done >"$scratch/sources.list"
apt_options=(
  -o Dir::Etc::SourceList="$scratch/sources.list" -o Dir::Etc::SourceParts="$scratch/parts"
  -o Dir::State::Lists="$scratch/lists" -o Dir::Cache="$scratch/cache" -o Debug::NoLocking=1
  # The scratch folder is root's: apt's unprivileged download user could not write to it.
  -o APT::Sandbox::User="$(id -un)"
)
if ! apt-get "${apt_options[@]}" update -qq >"$scratch/update.log" 2>&1; then
  cat "$scratch/update.log" >&2
  echo "fetch-sources: reading the source lists of $mirror failed" >&2
  exit 1
fi

failed=0
for entry in "${wanted[@]}"; do
  read -r package archive sha256 <<<"$entry"
  # The upstream archive is all the build takes. The mirror may lack the packaging files of a
  # newer Debian revision (a 404 that fails apt-get), so apt's verdict is read from the archive.
  (cd "$scratch/download" && apt-get "${apt_options[@]}" source --download-only -qq "$package") \
    >"$scratch/source.log" 2>&1 || true
  if [ ! -f "$scratch/download/$archive" ]; then
    cat "$scratch/source.log" >&2
    echo "fetch-sources: $package did not bring $archive" >&2
    failed=1
  elif [ "$(sha256sum "$scratch/download/$archive" | cut -d' ' -f1)" != "$sha256" ]; then
    echo "fetch-sources: $archive from $package does not have the SHA-256 in $components" >&2
    failed=1
  else
    mv "$scratch/download/$archive" "$cache/$archive"
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "$cache"
