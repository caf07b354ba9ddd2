#!/usr/bin/env bash
# Builds a release's artefacts into one folder (default dist/), each the same bytes whoever builds
# it, wherever and whenever, from the same commit:
#   kestrovan-cli-VERSION-linux-x86_64.tar.gz   the program, its manual page and completion
#                                              scripts, README, LICENSE and the licence of each
#                                              component it carries (licenses/)
#   kestrovan-cli-VERSION-linux-aarch64.tar.gz  the same for Linux on arm64, cross-compiled
#   kestrovan-cli_VERSION_amd64.deb,            the Debian packages of the same programs
#   kestrovan-cli_VERSION_arm64.deb
#   kestrovan-cli-VERSION.spdx.json             the SBOM (SPDX 2.3): each component they carry
#   kestrovan-cli-VERSION.tgz,                  the npm packages: the launcher, and the program
#   kestrovan-cli-linux-x64-VERSION.tgz,        for Linux on x86-64 and on arm64 (packaging/npm)
#   kestrovan-cli-linux-arm64-VERSION.tgz
#   container-root/, container-root-arm64/,     the container's root filesystem for x86-64 and
#   Containerfile                              arm64, and the file that builds its image for
#                                              either (packaging/container/)
#   kestrovan-cli-VERSION-source.tar.gz,        the source and the Homebrew formula that builds it
#   kestrovan-cli.rb
#   install.sh                                  the install script
#   SHA256SUMS                                  the SHA-256 of every file above
#   SHA256SUMS.minisig                          its minisign signature, with KESTROVAN_SIGNING_KEY
# The program is the self-contained one (scripts/build-portable.sh) where the tree has it, else
# the ordinary Release build, which needs libcurl at run time.
# Usage: scripts/release.sh [--out DIR] [--build-dir DIR] [--allow-dirty]
#   --build-dir   where the program is built (default build-dist; the arm64 one in DIR-arm64);
#                 kept, so a second run is quick
#   --allow-dirty build uncommitted changes too (for tests); a release comes from a clean tree
# Times inside the artefacts are SOURCE_DATE_EPOCH's, by default the last commit's.
set -euo pipefail
cd "$(dirname "$0")/.."
# The modes of what is packed come from the files written here (CPack's .deb, the container's
# folders): a builder's umask of 002 would make them group-writable.
umask 022

out=dist
build=build-dist
allow_dirty=0
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --allow-dirty) allow_dirty=1; shift ;;
    *) echo "usage: $0 [--out DIR] [--build-dir DIR] [--allow-dirty]" >&2; exit 2 ;;
  esac
done
fail() { echo "release: $1" >&2; exit 1; }

version=$(sed -n 's/^project(kestrovan-cli VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"
if [ "$allow_dirty" -eq 0 ] && [ -n "$(git status --porcelain)" ]; then
  fail "the tree has uncommitted changes (git status); a release is built from a commit"
fi
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
# Read with the time above, so that a commit made while this runs changes neither.
revision=$(git rev-parse HEAD)
grep -qx "version=$version" install.sh || fail "install.sh does not install $version by default"
[ "$(uname -m)" = x86_64 ] || fail "a release is built on Linux on x86-64 (arm64's program is cross-compiled there), not on $(uname -m)"

bash scripts/install-deps.sh release
bash scripts/install-deps.sh cross-arm64
mkdir -p "$out" "$build"
out=$(cd "$out" && pwd)
build=$(cd "$build" && pwd)
build_arm64=$build-arm64
# Only a folder this script made before is emptied.
if [ -n "$(ls -A "$out")" ] && [ ! -f "$out/SHA256SUMS" ]; then
  fail "$out holds files of something else: give an empty folder, or one of an earlier release"
fi
rm -rf "${out:?}"/* "$build/release"
work=$build/release
mkdir -p "$work"

# No build path in what the compilers write (the names of source files in assertions, in the
# libraries' debug texts): they are first given to a fresh build folder through the environment.
# Of two maps that match, GCC takes the one given last: the build folder's, which may lie inside.
export CFLAGS="-ffile-prefix-map=$PWD/= -ffile-prefix-map=$build/=" CXXFLAGS="-ffile-prefix-map=$PWD/= -ffile-prefix-map=$build/="
echo "release: building kestrovan-cli $version in $build" >&2
if [ -f scripts/build-portable.sh ]; then
  bash scripts/build-portable.sh "$build" >/dev/null
elif ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVAN_WERROR=ON &&
         cmake --build "$build" --target kestrovan-cli; } >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log" >&2
  fail "the build failed, the log is in $build/build.log"
fi
cmake --build "$build" --target kestrovan_generated_docs >/dev/null
echo "release: cross-compiling kestrovan-cli $version for arm64 in $build_arm64" >&2
CFLAGS="-ffile-prefix-map=$PWD/= -ffile-prefix-map=$build_arm64/=" \
  CXXFLAGS="-ffile-prefix-map=$PWD/= -ffile-prefix-map=$build_arm64/=" \
  bash scripts/build-portable.sh --arch arm64 "$build_arm64" >/dev/null
cmake --build "$build_arm64" --target kestrovan_generated_docs >/dev/null

# Writes the files TAR_ARGUMENTS name to ARCHIVE (tar, gzip) with nothing of this machine or
# moment in it: members in name order, owned by root, dated SOURCE_DATE_EPOCH, modes from the
# executable bit alone.
reproducible_tar() {
  local archive=$1
  shift
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" --mode=u=rwX,go=rX \
    --format=gnu --exclude='*/share/lintian' "$@" -cf - | gzip -9n >"$archive"
}

# The container's trusted roots, from the pinned ca-certificates package, never this machine's.
bash scripts/release/ca-bundle.sh "$work/ca-certificates.crt"
cp -r packaging/npm "$work/npm"

# package_platform BUILD PLATFORM NPM_PACKAGE CONTAINER_ROOT: the program BUILD holds, for Linux
# on PLATFORM (x86_64, aarch64), as its archive (an installed tree: bin/, share/, with README,
# LICENSE and licences), its Debian package, its npm package's folder and its container root.
# Sets program (its path in the archive's tree) and adds to sbom_archives (what sbom.js is given).
sbom_archives=()
package_platform() {
  local build=$1 platform=$2 npm_package=$3 root=$out/$4 archive_name stage archive
  archive_name=kestrovan-cli-$version-linux-$platform
  stage=$work/$archive_name
  cmake --install "$build" --prefix "$stage" --strip >/dev/null
  program=$stage/bin/kestrovan-cli
  cp README.md LICENSE "$stage/"
  bash scripts/release/components.sh "$build" "$work/ca-certificates.crt" >"$work/components-$platform.tsv"
  while IFS=$'\t' read -r name _version _licence _origin _file _sha256 kind licence_files _purl _cpe; do
    [ "$kind" != bundle ] || continue
    mkdir -p "$stage/licenses/$name"
    IFS=: read -r -a files <<<"$licence_files"
    for file in "${files[@]}"; do cp -L "$file" "$stage/licenses/$name/"; done
  done <"$work/components-$platform.tsv"
  archive=$out/$archive_name.tar.gz
  reproducible_tar "$archive" -C "$work" "$archive_name"
  sbom_archives+=("$archive_name.tar.gz" "$(sha256sum "$archive" | cut -d' ' -f1)" "$work/components-$platform.tsv")

  (cd "$build" && cpack -G DEB -B "$work/deb-$platform" >"$work/cpack.log") || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  cp "$work/deb-$platform"/*.deb "$out/"

  install -D -m 755 "$program" "$work/npm/$npm_package/bin/kestrovan-cli"
  # The program's size and SHA-256 in its package, checked by the launcher before it runs it.
  node -e '
    const fs = require("node:fs");
    const crypto = require("node:crypto");
    const [file, programFile] = process.argv.slice(1);
    const manifest = JSON.parse(fs.readFileSync(file, "utf8"));
    const bytes = fs.readFileSync(programFile);
    manifest.program = { size: bytes.length, sha256: crypto.createHash("sha256").update(bytes).digest("hex") };
    fs.writeFileSync(file, `${JSON.stringify(manifest, null, 2)}\n`);' \
    "$work/npm/$npm_package/package.json" "$work/npm/$npm_package/bin/kestrovan-cli"
  cp -r "$stage/licenses" "$work/npm/$npm_package/"
  cp LICENSE "$work/npm/$npm_package/"

  # The container's root: the program and the trusted roots at the first path it looks at.
  install -D -m 755 "$program" "$root/usr/bin/kestrovan-cli"
  install -D -m 644 "$work/ca-certificates.crt" "$root/etc/ssl/certs/ca-certificates.crt"
  find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}
package_platform "$build" x86_64 linux-x64 container-root
# The launcher's manual page: x86-64's archive's (the page is the same in both).
man_page=$(dirname "$(dirname "$program")")/share/man/man1/kestrovan-cli.1.gz
package_platform "$build_arm64" aarch64 linux-arm64 container-root-arm64

SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH node scripts/release/sbom.js "$version" "${sbom_archives[@]}" \
  >"$out/kestrovan-cli-$version.spdx.json"

# The npm packages, each at the project's version; the launcher asks for its platform's package
# at exactly that version.
set_npm_version() {
  node -e '
    const fs = require("node:fs");
    const [file, version] = process.argv.slice(1);
    const manifest = JSON.parse(fs.readFileSync(file, "utf8"));
    manifest.version = version;
    for (const name of Object.keys(manifest.optionalDependencies ?? {})) manifest.optionalDependencies[name] = version;
    fs.writeFileSync(file, `${JSON.stringify(manifest, null, 2)}\n`);' "$1" "$version"
}
# The manual page the launcher's "man" names, linked in by a global install.
install -D -m 644 "$man_page" "$work/npm/kestrovan-cli/man/kestrovan-cli.1.gz"
cp LICENSE "$work/npm/kestrovan-cli/"
# npm_pack DIR: the files npm would pack of the package in DIR, under package/ as npm lays them,
# archived by the release's own tar and gzip: npm's archives differ in their bytes from one
# version of npm or Node to another.
npm_pack() {
  local packed=$work/npm-packed/${1##*/} name
  mkdir -p "$packed/package"
  name=$(cd "$1" && npm pack --dry-run --json --loglevel=error | node -e '
    const fs = require("node:fs");
    const [pack] = JSON.parse(fs.readFileSync(0, "utf8"));
    fs.writeFileSync(process.argv[1], pack.files.map((file) => `${file.path}\n`).join(""));
    console.log(pack.filename);' "$packed/files")
  (cd "$1" && xargs -d '\n' cp --parents -t "$packed/package" <"$packed/files")
  reproducible_tar "$out/$name" -C "$packed" package
}
for package in kestrovan-cli linux-x64 linux-arm64; do
  set_npm_version "$work/npm/$package/package.json"
  npm_pack "$work/npm/$package"
done
sed -e "s|@VERSION@|$version|g" -e "s|@REVISION@|$revision|g" packaging/container/Containerfile \
  >"$out/Containerfile"

# The source as committed (with --allow-dirty, as it is on disk) and the formula that builds it.
source_name=kestrovan-cli-$version
source_archive=$source_name-source.tar.gz
git ls-files -z | reproducible_tar "$out/$source_archive" --null -T - --ignore-failed-read \
  --transform="flags=r;s|^|$source_name/|"
sed -e "s|@VERSION@|$version|g" -e "s|@SOURCE_SHA256@|$(sha256sum "$out/$source_archive" | cut -d' ' -f1)|" \
  packaging/homebrew/Formula/kestrovan-cli.rb >"$out/kestrovan-cli.rb"
cp install.sh "$out/install.sh"

(cd "$out" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum >SHA256SUMS)
# SHA256SUMS.minisig, when the maintainer gives the key (KESTROVAN_SIGNING_KEY; docs/release.md).
bash scripts/release/sign.sh "$out" "$version"
echo "$out"
