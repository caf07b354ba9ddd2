#!/usr/bin/env bash
# Fetches the files the self-contained build and the release take from Debian, once, into a cache,
# each checked against its SHA-256: the source packages of the libraries the build compiles
# (packaging/portable-sources.tsv) and the binary packages it unpacks (packaging/portable-debs.tsv).
# Prints the cache's path as its last line. Files already there and intact are not fetched again,
# so a second run needs no network; nothing after this one does.
#   KESTROVAN_SOURCES_DIR             the cache (default ~/.cache/kestrovan-cli/sources)
#   KESTROVAN_DEBIAN_MIRROR           Debian's archive (default: the machine's own, else
#                                     deb.debian.org/debian)
#   KESTROVAN_DEBIAN_SECURITY_MIRROR  Debian's security archive (default: the machine's own, else
#                                     deb.debian.org/debian-security)
# The pins are the trust: each file is fetched by its path in the archive and refused unless its
# SHA-256 is the one pinned, so no package lists are read and the machine's apt state is untouched.
set -euo pipefail
cd "$(dirname "$0")/.."

cache=${KESTROVAN_SOURCES_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrovan-cli/sources}
mkdir -p "$cache"

intact() { [ -f "$cache/$1" ] && [ "$(sha256sum "$cache/$1" | cut -d' ' -f1)" = "$2" ]; }

# What is missing or damaged, as "LIST NAME VERSION ARCHIVE PATH SHA256" lines.
wanted=()
while IFS=$'\t' read -r name version _distro _licence archive path sha256; do
  [[ -z $name || $name == \#* ]] && continue
  intact "${path##*/}" "$sha256" || wanted+=("packaging/portable-sources.tsv $name $version $archive $path $sha256")
done <packaging/portable-sources.tsv
while IFS=$'\t' read -r name version _source _distro _licence _use archive path sha256; do
  [[ -z $name || $name == \#* ]] && continue
  intact "${path##*/}" "$sha256" || wanted+=("packaging/portable-debs.tsv $name $version $archive $path $sha256")
done <packaging/portable-debs.tsv
if [ ${#wanted[@]} -eq 0 ]; then
  echo "$cache"
  exit 0
fi

machine_uris=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
debian=${KESTROVAN_DEBIAN_MIRROR:-$(grep -m 1 -v security <<<"$machine_uris" || true)}
debian=${debian:-http://deb.debian.org/debian}
debian_security=${KESTROVAN_DEBIAN_SECURITY_MIRROR:-$(grep -m 1 security <<<"$machine_uris" || true)}
debian_security=${debian_security:-http://deb.debian.org/debian-security}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
for entry in "${wanted[@]}"; do
  read -r list name version archive path sha256 <<<"$entry"
  case $archive in
    debian) url=${debian%/}/$path ;;
    debian-security) url=${debian_security%/}/$path ;;
    *) echo "fetch-sources: $list names the archive \"$archive\" for $path" >&2; failed=1; continue ;;
  esac
  file=${path##*/}
  # apt's own downloader checks the SHA-256 before the file is kept; as root it would drop to
  # apt's download user, who could not write to the scratch folder.
  if /usr/lib/apt/apt-helper -o APT::Sandbox::User="$(id -un)" download-file "$url" "$scratch/$file" \
       "SHA256:$sha256" >"$scratch/log" 2>&1; then
    mv "$scratch/$file" "$cache/$file"
  elif grep -q 'Hash Sum mismatch' "$scratch/log"; then
    echo "fetch-sources: $url does not have the SHA-256 $list pins for $name $version" >&2
    failed=1
  else
    cat "$scratch/log" >&2
    echo "fetch-sources: $url could not be fetched: if the mirror no longer has $name $version," \
      "pin a revision it has in $list (every file of it, with its SHA-256)" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "$cache"
