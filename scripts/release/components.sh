#!/usr/bin/env bash
# Lists what a built kestrovan-cli carries inside it, one component a line, for the release's
# SBOM and licence texts. Usage: scripts/release/components.sh BUILD_DIR
# Columns, separated by tabs: name, version, licence (SPDX), where the file of the next column
# comes from, that file's name and SHA-256, its kind ("source": the upstream archive the build
# compiled; "deb": the Debian binary package whose headers or static archive went in; one Debian
# source, gcc, gives two), and the files holding the licence text (separated by ":").
# Everything is read from what the build used: the archives it compiled (packaging/
# portable-sources.tsv, unpacked in BUILD_DIR/portable-deps/source) and, through dpkg-query and
# apt-cache, the Debian packages it took headers (nlohmann-json) or static archives from
# (BUILD_DIR/portable-deps/linked-packages.tsv, written by a self-contained build only: an ordinary
# build links libcurl and the rest at run time and carries only nlohmann-json).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1

# The licence of a Debian source package whose files end up in the program; Debian's copyright
# file says the same in its own words, and is what goes into the archive.
declare -A debian_licences=(
  [nlohmann-json3]=MIT
  [openssl]=Apache-2.0
  [zlib]=Zlib
  [glibc]=LGPL-2.1-or-later
)
debian_licence() {
  case $1 in
    gcc-[0-9]*) echo "GPL-3.0-or-later WITH GCC-exception-3.1" ;;
    *) [ -n "${debian_licences[$1]:-}" ] || { echo "components: no licence known for Debian's $1" >&2; exit 1; }
       echo "${debian_licences[$1]}" ;;
  esac
}

# One line for a Debian binary package as installed: its .deb's SHA-256 from the package lists.
debian_component() {
  local package=$1 version source deb_sha256 filename
  IFS=$'\t' read -r version source < <(dpkg-query -W -f='${Version}\t${source:Package}\n' "$package")
  read -r filename deb_sha256 < <(apt-cache show "$package=$version" 2>/dev/null |
    awk '/^Filename:/ { f = $2 } /^SHA256:/ { print f, $2; exit }') || true
  # A version the lists no longer hold is one the distribution has replaced, often with security
  # fixes: a program that carries it is not released.
  if [ -z "${deb_sha256:-}" ]; then
    echo "components: Debian no longer offers $package $version, which the program carries:" \
      "apt-get update && apt-get install --only-upgrade $package, then build again" >&2
    exit 1
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\tdeb\t%s\n' "$source" "$version" "$(debian_licence "$source")" \
    "https://deb.debian.org/debian/$filename" "${filename##*/}" "$deb_sha256" \
    "$(readlink -f "/usr/share/doc/$package/copyright")"
}

debian_component nlohmann-json3-dev

linked=$build/portable-deps/linked-packages.tsv
[ -f "$linked" ] || exit 0
while IFS=$'\t' read -r name version licence origin _package archive sha256; do
  [[ -z $name || $name == \#* ]] && continue
  licence_files=$(find "$build/portable-deps/source/$name" -mindepth 2 -maxdepth 2 -type f \
    \( -name 'COPYING*' -o -name 'LICENSE*' \) | LC_ALL=C sort | paste -sd:)
  [ -n "$licence_files" ] || { echo "components: no licence file in the sources of $name" >&2; exit 1; }
  printf '%s\t%s\t%s\t%s\t%s\t%s\tsource\t%s\n' "$name" "$version" "$licence" "$origin" "$archive" "$sha256" \
    "$licence_files"
done <packaging/portable-sources.tsv
while IFS=$'\t' read -r package _version _source; do
  debian_component "$package"
done <"$linked"
