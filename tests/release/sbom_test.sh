#!/usr/bin/env bash
# The SBOM of a release folder (kestrovan-cli-VERSION.spdx.json), read as a scanner would: an SPDX
# 2.3 document whose ids are unique and whose relationships reach every package from the
# document; the tool and each component with a purl (Debian's as pkg:deb with arch and distro,
# the version Debian's), a CPE 2.3 for the libraries advisories name, and a SHA-256; each thing
# the release carries named by what was really used: the archive, the pinned Debian source
# packages (.dsc) and binary packages, the container's CA bundle, with a licence text in the
# archive for each component inside the program.
# Usage: tests/release/sbom_test.sh DIST
test_name=sbom
source "$(dirname "$0")/lib.sh"
dist=$(cd "$1" && pwd)

sbom=$(echo "$dist"/kestrovan-cli-*.spdx.json)
# Every architecture's archive; x86-64's decides whether the programs are self-contained.
mkdir -p "$tmp/archive"
for archive in "$dist"/kestrovan-cli-*-linux-*.tar.gz; do tar -xzf "$archive" -C "$tmp/archive"; done
archive_root=$(echo "$tmp"/archive/kestrovan-cli-*-linux-x86_64)
static=0
file "$archive_root/bin/kestrovan-cli" | grep -q 'statically linked' && static=1

# The document's shape; on success one line per package other than the tools (one an archive):
# relationship, name, version, licence (JSON), SHA-256, file name, purl, CPE ("-" for none), and
# the archives that contain it (separated by ","; "-" for none).
node -e '
  const sbom = JSON.parse(require("node:fs").readFileSync(process.argv[1], "utf8"));
  const fail = (why) => { process.stderr.write(`${why}\n`); process.exit(1); };
  if (sbom.spdxVersion !== "SPDX-2.3" || sbom.dataLicense !== "CC0-1.0" || sbom.SPDXID !== "SPDXRef-DOCUMENT") fail("not an SPDX 2.3 document");
  if (!sbom.name || !/^https?:\/\/\S+$/.test(sbom.documentNamespace ?? "")) fail("no name or namespace");
  if (!/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(sbom.creationInfo?.created ?? "") || !(sbom.creationInfo.creators?.length > 0)) fail("no creation time or creator");
  const ids = sbom.packages.map((p) => p.SPDXID);
  if (new Set(ids).size !== ids.length) fail(`an SPDXID twice: ${ids}`);
  for (const p of sbom.packages) {
    if (!/^SPDXRef-[A-Za-z0-9.-]+$/.test(p.SPDXID)) fail(`bad SPDXID ${p.SPDXID}`);
    for (const field of ["name", "versionInfo", "downloadLocation", "licenseConcluded", "licenseDeclared", "copyrightText", "packageFileName"]) {
      if (typeof p[field] !== "string" || p[field] === "") fail(`${p.SPDXID} has no ${field}`);
    }
    if (p.filesAnalyzed !== false) fail(`${p.SPDXID}: filesAnalyzed`);
    if (!(p.checksums?.length === 1 && p.checksums[0].algorithm === "SHA256" && /^[0-9a-f]{64}$/.test(p.checksums[0].checksumValue))) fail(`${p.SPDXID}: no SHA-256`);
  }
  const known = new Set([...ids, "SPDXRef-DOCUMENT"]);
  for (const r of sbom.relationships) {
    if (!known.has(r.spdxElementId) || !known.has(r.relatedSpdxElement)) fail(`a relationship to nothing: ${JSON.stringify(r)}`);
  }
  const described = sbom.relationships.filter((r) => r.spdxElementId === "SPDXRef-DOCUMENT" && r.relationshipType === "DESCRIBES").map((r) => r.relatedSpdxElement);
  const tools = sbom.packages.filter((p) => p.name === "kestrovan-cli");
  if (tools.length === 0 || !tools.every((tool) => described.includes(tool.SPDXID))) fail("the document does not describe kestrovan-cli");
  const containers = new Map();
  for (const tool of tools) {
    for (const r of sbom.relationships.filter((r) => r.spdxElementId === tool.SPDXID && r.relationshipType === "CONTAINS")) {
      containers.set(r.relatedSpdxElement, [...(containers.get(r.relatedSpdxElement) ?? []), tool.packageFileName]);
    }
  }
  const refs = (p, category, type) => (p.externalRefs ?? []).filter((e) => e.referenceCategory === category && e.referenceType === type).map((e) => e.referenceLocator);
  const toolPurls = tools.map((tool) => refs(tool, "PACKAGE-MANAGER", "purl"));
  for (const [i, tool] of tools.entries()) {
    if (toolPurls[i].length !== 1 || !toolPurls[i][0].startsWith(`pkg:generic/kestrovan-cli@${tool.versionInfo}`)) fail(`the tool has no purl: ${toolPurls[i]}`);
  }
  for (const p of sbom.packages.filter((p) => !tools.includes(p))) {
    const relationship = containers.has(p.SPDXID) ? "CONTAINS" : described.includes(p.SPDXID) ? "DESCRIBES" : fail(`${p.SPDXID} is reached by nothing`);
    const purls = refs(p, "PACKAGE-MANAGER", "purl");
    const match = purls.length === 1 && /^pkg:deb\/debian\/([a-z0-9](?:[a-z0-9.+-]|%[0-9A-F]{2})*)@([^?]+)\?arch=(source|amd64|arm64|all)&distro=debian-\d+$/.exec(purls[0]);
    if (!match) fail(`${p.name}: not one Debian purl: ${purls}`);
    if (decodeURIComponent(match[2]) !== p.versionInfo) fail(`${p.name}: the purl version ${match[2]} is not ${p.versionInfo}`);
    const cpes = refs(p, "SECURITY", "cpe23Type");
    if (cpes.length > 1 || (cpes.length === 1 && !/^cpe:2\.3:a:[^:]+:[^:]+:[0-9][^:]*(:\*){7}$/.test(cpes[0]))) fail(`${p.name}: bad CPE ${cpes}`);
    console.log([relationship, p.name, p.versionInfo, JSON.stringify(p.licenseDeclared), p.checksums[0].checksumValue,
      p.packageFileName, purls[0], cpes[0] ?? "-", (containers.get(p.SPDXID) ?? ["-"]).join(",")].join("\t"));
  }
  for (const [i, tool] of tools.entries()) {
    console.log(["TOOL", tool.name, tool.versionInfo, "-", tool.checksums[0].checksumValue, tool.packageFileName, toolPurls[i][0], "-", "-"].join("\t"));
  }
  ' "$sbom" >"$tmp/components" 2>"$tmp/sbom.err"
sbom_status=$?
shape() { [ "$sbom_status" -eq 0 ] || { cat "$tmp/sbom.err"; return 1; }; }
check "SPDX 2.3: fields, unique ids, relationships reaching every package, a purl on each, CPEs well formed" shape

# Each component inside a program: Debian's version, a licence, and its licence text in each
# archive that carries it.
contained() {
  local relationship name version licence _sha256 _file _purl _cpe archives archive wanted
  [ "$sbom_status" -eq 0 ] || { echo "the SBOM could not be read"; return 1; }
  # Tab-separated: a licence expression holds spaces ("GPL-3.0-or-later WITH GCC-exception-3.1").
  while IFS=$'\t' read -r relationship name version licence _sha256 _file _purl _cpe archives; do
    [ "$relationship" = CONTAINS ] || continue
    [[ $version =~ ^[0-9] && $licence != '"NOASSERTION"' ]] || { echo "incomplete: $name $version $licence"; return 1; }
    for archive in ${archives//,/ }; do
      [ -n "$(ls -A "$tmp/archive/${archive%.tar.gz}/licenses/$name" 2>/dev/null)" ] ||
        { echo "no licence text for $name in $archive"; return 1; }
    done
  done <"$tmp/components"
  wanted=nlohmann-json3
  # A self-contained program carries the libraries an ordinary build loads at run time.
  [ "$static" -eq 0 ] || wanted+=" curl nghttp2 c-ares openssl zlib glibc"
  for name in $wanted; do grep -q "^CONTAINS"$'\t'"$name"$'\t' "$tmp/components" || { echo "$name missing"; return 1; }; done
}
check "the components inside the program, each with version, licence and its licence text in the archive" contained

# What the release carries is named by the bytes that were used: the archive, the container's
# bundle, and each pinned Debian package at its pinned version, SHA-256 and purl (a CPE for the
# libraries advisories name).
named() {
  local line relationship name version _licence sha256 file purl cpe package source distro arch
  [ "$sbom_status" -eq 0 ] || { echo "the SBOM could not be read"; return 1; }
  # Each archive, and every archive of the release.
  local archives=("$dist"/kestrovan-cli-*-linux-*.tar.gz)
  [ "$(grep -c '^TOOL' "$tmp/components")" -eq "${#archives[@]}" ] ||
    { echo "not one kestrovan-cli package an archive"; return 1; }
  while IFS=$'\t' read -r _ name version _licence sha256 file _; do
    [ "$sha256" = "$(sha256sum "$dist/$file" | cut -d' ' -f1)" ] || { echo "the tool is not named by its archive: $file"; return 1; }
  done < <(grep '^TOOL' "$tmp/components")
  line=$(grep -P '^DESCRIBES\tca-certificates\t' "$tmp/components") || { echo "no CA bundle"; return 1; }
  IFS=$'\t' read -r _ _ version _licence sha256 _ purl _ <<<"$line"
  [ "$sha256" = "$(sha256sum "$dist/container-root/etc/ssl/certs/ca-certificates.crt" | cut -d' ' -f1)" ] ||
    { echo "the CA bundle's SHA-256 is not that of the container root's"; return 1; }
  [[ $purl == "pkg:deb/debian/ca-certificates@"*"?arch=all&distro=debian-"* ]] || { echo "CA bundle purl $purl"; return 1; }
  [ "$static" -eq 1 ] || return 0
  while IFS=$'\t' read -r name version distro _licence _archive file sha256; do
    [[ -z $name || $name == \#* || $file != *.dsc ]] && continue
    grep -qP "^CONTAINS\t$name\t\Q$version\E\t[^\t]*\t$sha256\t\Q${file##*/}\E\tpkg:deb/debian/$name@[^?]*\?arch=source&distro=$distro\t" \
      "$tmp/components" || { echo "$name $version is not named by its .dsc"; return 1; }
  done <"$repo/packaging/portable-sources.tsv"
  local machine_distro
  machine_distro=debian-$(. /etc/os-release && echo "$VERSION_ID")
  # Each architecture's .debs (a row's architecture is its file name's end; _all.deb for both).
  while IFS=$'\t' read -r package version source distro _licence use _archive file sha256; do
    [[ -z $package || $package == \#* || ($file != *_amd64.deb && $file != *_arm64.deb) ]] && continue
    [[ $use == link || ($use == libc && $distro == "$machine_distro") ]] || continue
    arch=${file##*_}
    grep -qP "^CONTAINS\t$source\t\Q$version\E\t[^\t]*\t$sha256\t\Q${file##*/}\E\tpkg:deb/debian/$package@[^?]*\?arch=${arch%.deb}&distro=$distro\t" \
      "$tmp/components" || { echo "$package $version is not named by its .deb"; return 1; }
  done <"$repo/packaging/portable-debs.tsv"
  for name in curl nghttp2 c-ares openssl zlib; do
    cpe=$(grep -P "^CONTAINS\t$name\t" "$tmp/components" | cut -f8)
    [[ $cpe == cpe:2.3:a:* ]] || { echo "$name has no CPE"; return 1; }
  done
}
check "the archive, the CA bundle and each pinned Debian package named by SHA-256, version, purl and CPE" named
finish
