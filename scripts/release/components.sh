#!/usr/bin/env bash
# Lists what a built kestrovan-cli carries inside it, one component a line, for the release's
# SBOM and licence texts; given the container's CA bundle, that too.
# Usage: scripts/release/components.sh BUILD_DIR [CA_BUNDLE]
# Columns, separated by tabs: name (the Debian source package), version (Debian's), licence
# (SPDX), where the file of the next column comes from, that file's name and SHA-256, its kind
# ("source": the Debian source package the build compiled, named by its .dsc; "deb": the Debian
# binary package whose headers or static archive went in; one Debian source, gcc, gives two;
# "bundle": the CA bundle, made from a pinned package), the files holding the licence text
# (separated by ":"), the package's purl, and its CPE 2.3 name ("-" where there is none).
# Everything is read from what the build used: the source packages it compiled (packaging/
# portable-sources.tsv, unpacked in BUILD_DIR/portable-deps/source), the pinned binary packages
# it linked (BUILD_DIR/portable-deps/linked-debs.tsv: the lines of packaging/portable-debs.tsv it
# took, unpacked in BUILD_DIR/portable-deps/debs), and, through dpkg-query and apt-cache, the
# machine's packages it took headers (nlohmann-json) or static archives (gcc's C++ and runtime
# libraries) from (BUILD_DIR/portable-deps/linked-packages.tsv). Both lists are written by a
# self-contained build only: an ordinary build links libcurl and the rest at run time and carries
# only nlohmann-json.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1
bundle=${2:-}

# The licence of a machine's Debian source package whose files end up in the program; Debian's
# copyright file says the same in its own words, and is what goes into the archive.
declare -A debian_licences=(
  [nlohmann-json3]=MIT
)
debian_licence() {
  case $1 in
    gcc-[0-9]*) echo "GPL-3.0-or-later WITH GCC-exception-3.1" ;;
    *) [ -n "${debian_licences[$1]:-}" ] || { echo "components: no licence known for Debian's $1" >&2; exit 1; }
       echo "${debian_licences[$1]}" ;;
  esac
}
# The CPE 2.3 vendor and product of what scanners match against advisories (NVD's names).
declare -A cpe_products=(
  [curl]=haxx:libcurl
  [nghttp2]=nghttp2:nghttp2
  [c-ares]=c-ares:c-ares
  [openssl]=openssl:openssl
  [zlib]=zlib:zlib
  [glibc]=gnu:glibc
)
# cpe NAME DEBIAN_VERSION: the CPE at upstream's version (no epoch, Debian revision or repack
# suffix), or "-".
cpe() {
  local upstream=${2#*:}
  upstream=${upstream%-*}
  upstream=${upstream%%[.+~]dfsg*}
  [ -n "${cpe_products[$1]:-}" ] && echo "cpe:2.3:a:${cpe_products[$1]}:$upstream:*:*:*:*:*:*:*" || echo -
}
# purl NAME VERSION ARCH DISTRO: a Debian package's purl, its name and version percent-encoded
# (Debian's names and versions hold no other character that needs it).
purl() {
  local name=${1//+/%2B} version=${2//:/%3A}
  echo "pkg:deb/debian/$name@${version//+/%2B}?arch=$3&distro=$4"
}
debian_url() {
  case $1 in
    debian-security) echo "https://deb.debian.org/debian-security/$2" ;;
    *) echo "https://deb.debian.org/debian/$2" ;;
  esac
}

# One line for a machine's Debian binary package as installed: its .deb's SHA-256 from the
# package lists.
machine_distro=debian-$(. /etc/os-release && echo "$VERSION_ID")
debian_component() {
  local package=$1 version source arch deb_sha256 filename
  IFS=$'\t' read -r version source arch < <(dpkg-query -W -f='${Version}\t${source:Package}\t${Architecture}\n' "$package")
  read -r filename deb_sha256 < <(apt-cache show "$package=$version" 2>/dev/null |
    awk '/^Filename:/ { f = $2 } /^SHA256:/ { print f, $2; exit }') || true
  # A version the lists no longer hold is one the distribution has replaced, often with security
  # fixes: a program that carries it is not released.
  if [ -z "${deb_sha256:-}" ]; then
    echo "components: Debian no longer offers $package $version, which the program carries:" \
      "apt-get update && apt-get install --only-upgrade $package, then build again" >&2
    exit 1
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\tdeb\t%s\t%s\t%s\n' "$source" "$version" "$(debian_licence "$source")" \
    "https://deb.debian.org/debian/$filename" "${filename##*/}" "$deb_sha256" \
    "$(readlink -f "/usr/share/doc/$package/copyright")" "$(purl "$package" "$version" "$arch" "$machine_distro")" \
    "$(cpe "$source" "$version")"
}

# One line for a pinned Debian binary package (a line of portable-debs.tsv on stdin), of KIND
# (deb or bundle), the file that went in, its SHA-256 and its licence text.
pinned_component() {
  local kind=$1 file=$2 sha256=$3 licence_file=$4 package version source distro licence _use archive path
  IFS=$'\t' read -r package version source distro licence _use archive path _
  local arch=${path##*_}
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$source" "$version" "$licence" "$(debian_url "$archive" "$path")" \
    "${file:-${path##*/}}" "$sha256" "$kind" "${licence_file//PACKAGE/$package}" \
    "$(purl "$package" "$version" "${arch%.deb}" "$distro")" "$([ "$kind" = deb ] && cpe "$source" "$version" || echo -)"
}

debian_component nlohmann-json3-dev

linked=$build/portable-deps/linked-packages.tsv
if [ -f "$linked" ]; then
  # Each source package by its .dsc, the first of its files.
  while IFS=$'\t' read -r name version distro licence archive path sha256; do
    [[ -z $name || $name == \#* || $path != *.dsc ]] && continue
    source=$build/portable-deps/source/$name
    licence_files=$(find "$source" -mindepth 1 -maxdepth 1 -type f \( -name 'COPYING*' -o -name 'LICENSE*' \) |
      LC_ALL=C sort | paste -sd:)
    [ -n "$licence_files" ] || { echo "components: no licence file in the sources of $name" >&2; exit 1; }
    printf '%s\t%s\t%s\t%s\t%s\t%s\tsource\t%s\t%s\t%s\n' "$name" "$version" "$licence" "$(debian_url "$archive" "$path")" \
      "${path##*/}" "$sha256" "$licence_files:$source/debian/copyright" "$(purl "$name" "$version" source "$distro")" \
      "$(cpe "$name" "$version")"
  done <packaging/portable-sources.tsv
  while IFS= read -r line; do
    pinned_component deb "" "$(cut -f9 <<<"$line")" "$build/portable-deps/debs/usr/share/doc/PACKAGE/copyright" <<<"$line"
  done <"$build/portable-deps/linked-debs.tsv"
  while IFS=$'\t' read -r package _version _source; do
    debian_component "$package"
  done <"$linked"
fi

if [ -n "$bundle" ]; then
  pinned_component bundle "${bundle##*/}" "$(sha256sum "$bundle" | cut -d' ' -f1)" - \
    < <(awk -F'\t' '!/^#/ && $6 == "ca-bundle"' packaging/portable-debs.tsv)
fi
