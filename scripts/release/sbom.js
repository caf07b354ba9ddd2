#!/usr/bin/env node
// Writes the release's SBOM, an SPDX 2.3 JSON document, on stdout: kestrovan-cli and each
// component it carries, and the container's CA bundle, as scripts/release/components.sh lists
// them (read on stdin). Each has a purl, and the libraries advisories name a CPE 2.3, so that
// scanners (Grype, Trivy, Dependency-Track) match them to Debian's and NVD's advisories.
// Usage: node sbom.js VERSION ARCHIVE_NAME ARCHIVE_SHA256 < components.tsv
// Nothing in it depends on when or where it is written: its time is SOURCE_DATE_EPOCH's and its
// namespace is named after the archive's SHA-256, so the same release gives the same bytes.
'use strict';

const fs = require('node:fs');

const [version, archiveName, archiveSha256] = process.argv.slice(2);
const epoch = Number(process.env.SOURCE_DATE_EPOCH);
if (!version || !archiveName || !/^[0-9a-f]{64}$/.test(archiveSha256 ?? '') || !Number.isInteger(epoch)) {
  process.stderr.write('usage: SOURCE_DATE_EPOCH=N node sbom.js VERSION ARCHIVE_NAME ARCHIVE_SHA256 < components.tsv\n');
  process.exit(2);
}

const spdxId = (name) => `SPDXRef-Package-${name.replace(/[^A-Za-z0-9.-]/g, '-')}`;
const sha256 = (value) => [{ algorithm: 'SHA256', checksumValue: value }];
const comments = {
  source: "The SHA-256 is that of the Debian source package's .dsc (packageFileName); the program was built from it as Debian builds it, upstream's sources with Debian's patches.",
  deb: 'The SHA-256 is that of the Debian binary package (packageFileName) whose headers or static archive the program was built with.',
  bundle: "The container's /etc/ssl/certs/ca-certificates.crt (packageFileName, its SHA-256): Mozilla's trusted roots from the Debian package at downloadLocation, joined as update-ca-certificates joins them.",
};
const externalRefs = (purl, cpe) => [
  { referenceCategory: 'PACKAGE-MANAGER', referenceType: 'purl', referenceLocator: purl },
  ...(cpe === '-' ? [] : [{ referenceCategory: 'SECURITY', referenceType: 'cpe23Type', referenceLocator: cpe }]),
];

const components = fs.readFileSync(0, 'utf8').split('\n').filter((line) => line !== '').map((line) => {
  const [name, componentVersion, licence, origin, fileName, checksum, kind, , purl, cpe] = line.split('\t');
  return {
    kind,
    SPDXID: spdxId(fileName),
    name,
    versionInfo: componentVersion,
    packageFileName: fileName,
    downloadLocation: origin,
    filesAnalyzed: false,
    checksums: sha256(checksum),
    licenseConcluded: licence,
    licenseDeclared: licence,
    copyrightText: 'NOASSERTION',
    comment: comments[kind],
    externalRefs: externalRefs(purl, cpe),
    ...(kind === 'bundle' ? { primaryPackagePurpose: 'FILE' } : {}),
  };
});
const contained = components.filter((component) => component.kind !== 'bundle');
const bundles = components.filter((component) => component.kind === 'bundle');
for (const component of components) delete component.kind;

const tool = {
  SPDXID: spdxId('kestrovan-cli'),
  name: 'kestrovan-cli',
  versionInfo: version,
  packageFileName: archiveName,
  downloadLocation: 'NOASSERTION',
  filesAnalyzed: false,
  checksums: sha256(archiveSha256),
  licenseConcluded: 'Apache-2.0',
  licenseDeclared: 'Apache-2.0',
  copyrightText: 'NOASSERTION',
  primaryPackagePurpose: 'APPLICATION',
  externalRefs: externalRefs(`pkg:generic/kestrovan-cli@${encodeURIComponent(version)}`, '-'),
};

const document = {
  spdxVersion: 'SPDX-2.3',
  dataLicense: 'CC0-1.0',
  SPDXID: 'SPDXRef-DOCUMENT',
  name: `kestrovan-cli-${version}`,
  documentNamespace: `https://spdx.kestrovan.invalid/kestrovan-cli-${version}-${archiveSha256}`,
  creationInfo: {
    created: new Date(epoch * 1000).toISOString().replace(/\.000Z$/, 'Z'),
    creators: ['Tool: kestrovan-cli scripts/release.sh'],
  },
  packages: [tool, ...components],
  relationships: [
    { spdxElementId: 'SPDXRef-DOCUMENT', relationshipType: 'DESCRIBES', relatedSpdxElement: tool.SPDXID },
    ...contained.map((component) => ({
      spdxElementId: tool.SPDXID, relationshipType: 'CONTAINS', relatedSpdxElement: component.SPDXID,
    })),
    // The bundle ships beside the program, in the container's root, not inside it.
    ...bundles.map((bundle) => ({
      spdxElementId: 'SPDXRef-DOCUMENT', relationshipType: 'DESCRIBES', relatedSpdxElement: bundle.SPDXID,
    })),
  ],
};
process.stdout.write(`${JSON.stringify(document, null, 2)}\n`);
