#!/usr/bin/env node
// Writes the release's SBOM, an SPDX 2.3 JSON document, on stdout: each archive of kestrovan-cli
// (one an architecture) and each component it carries, and the containers' CA bundle, as
// scripts/release/components.sh lists them (one file an archive). Each has a purl, and the libraries advisories name a CPE 2.3, so that
// scanners (Grype, Trivy, Dependency-Track) match them to Debian's and NVD's advisories.
// Usage: node sbom.js VERSION ARCHIVE_NAME ARCHIVE_SHA256 COMPONENTS_TSV [ARCHIVE_NAME ARCHIVE_SHA256 COMPONENTS_TSV]...
// Nothing in it depends on when or where it is written: its time is SOURCE_DATE_EPOCH's and its
// namespace is named after the first archive's SHA-256, so the same release gives the same bytes.
// What two archives both carry (a source package, the bundle) is one package contained by both.
'use strict';

const fs = require('node:fs');

const [version, ...rest] = process.argv.slice(2);
const archives = [];
for (let i = 0; i + 2 < rest.length; i += 3) {
  archives.push({ name: rest[i], sha256: rest[i + 1], components: rest[i + 2] });
}
const epoch = Number(process.env.SOURCE_DATE_EPOCH);
if (!version || archives.length === 0 || rest.length !== 3 * archives.length ||
    !archives.every((archive) => /^[0-9a-f]{64}$/.test(archive.sha256)) || !Number.isInteger(epoch)) {
  process.stderr.write('usage: SOURCE_DATE_EPOCH=N node sbom.js VERSION ARCHIVE_NAME ARCHIVE_SHA256 COMPONENTS_TSV...\n');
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

const readComponents = (file) => fs.readFileSync(file, 'utf8').split('\n').filter((line) => line !== '').map((line) => {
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

const toolPackage = (archive, index) => ({
  // The first archive's id is the tool's own, as when a release had one archive.
  SPDXID: index === 0 ? spdxId('kestrovan-cli') : spdxId(archive.name),
  name: 'kestrovan-cli',
  versionInfo: version,
  packageFileName: archive.name,
  downloadLocation: 'NOASSERTION',
  filesAnalyzed: false,
  checksums: sha256(archive.sha256),
  licenseConcluded: 'Apache-2.0',
  licenseDeclared: 'Apache-2.0',
  copyrightText: 'NOASSERTION',
  primaryPackagePurpose: 'APPLICATION',
  externalRefs: externalRefs(`pkg:generic/kestrovan-cli@${encodeURIComponent(version)}`, '-'),
});

// Each package once, by its id; each archive with the ids of what it carries.
const components = new Map();
const bundles = new Set();
const tools = archives.map((archive, index) => {
  const contained = new Set();
  for (const component of readComponents(archive.components)) {
    if (component.kind === 'bundle') bundles.add(component.SPDXID);
    else contained.add(component.SPDXID);
    delete component.kind;
    if (!components.has(component.SPDXID)) components.set(component.SPDXID, component);
  }
  return { package: toolPackage(archive, index), contained: [...contained] };
});

const document = {
  spdxVersion: 'SPDX-2.3',
  dataLicense: 'CC0-1.0',
  SPDXID: 'SPDXRef-DOCUMENT',
  name: `kestrovan-cli-${version}`,
  documentNamespace: `https://spdx.kestrovan.invalid/kestrovan-cli-${version}-${archives[0].sha256}`,
  creationInfo: {
    created: new Date(epoch * 1000).toISOString().replace(/\.000Z$/, 'Z'),
    creators: ['Tool: kestrovan-cli scripts/release.sh'],
  },
  packages: [...tools.map((tool) => tool.package), ...components.values()],
  relationships: [
    ...tools.flatMap((tool) => [
      { spdxElementId: 'SPDXRef-DOCUMENT', relationshipType: 'DESCRIBES', relatedSpdxElement: tool.package.SPDXID },
      ...tool.contained.map((id) => ({
        spdxElementId: tool.package.SPDXID, relationshipType: 'CONTAINS', relatedSpdxElement: id,
      })),
    ]),
    // The bundle ships beside the program, in the containers' roots, not inside it.
    ...[...bundles].map((id) => ({
      spdxElementId: 'SPDXRef-DOCUMENT', relationshipType: 'DESCRIBES', relatedSpdxElement: id,
    })),
  ],
};
process.stdout.write(`${JSON.stringify(document, null, 2)}\n`);
