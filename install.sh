#!/bin/sh
# Installs the prebuilt kestrovan-cli for Linux on x86-64: downloads a release's archive and its
# SHA256SUMS, refuses an archive whose SHA-256 differs, and installs the program and its manual
# page under a prefix (default ~/.local). Needs curl or wget, tar, gzip and sha256sum.
#   sh install.sh [--version V] [--prefix DIR] [--base-url URL]
# The archive is looked for at BASE_URL/vVERSION/; KESTROVAN_CLI_BASE_URL sets the base URL too.
set -eu

version=0.4.0
base_url=${KESTROVAN_CLI_BASE_URL:-https://github.com/kestrovan/kestrovan-cli/releases/download}
prefix=${HOME:?}/.local

fail() {
  echo "install.sh: $*" >&2
  exit 1
}
usage() {
  echo "usage: sh install.sh [--version V] [--prefix DIR] [--base-url URL]" >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case $1 in
    --version | --prefix | --base-url)
      [ $# -ge 2 ] || usage
      case $1 in
        --version) version=$2 ;;
        --prefix) prefix=$2 ;;
        --base-url) base_url=$2 ;;
      esac
      shift 2
      ;;
    -h | --help) usage ;;
    *) echo "install.sh: unknown argument: $1" >&2; usage ;;
  esac
done

case "$(uname -s)-$(uname -m)" in
  Linux-x86_64 | Linux-amd64) platform=linux-x86_64 ;;
  *) fail "no prebuilt kestrovan-cli for $(uname -s) on $(uname -m); there is one for Linux on x86-64." \
       "Elsewhere, install it with npm or Homebrew, or build it from source (README.md, \"Install\")." ;;
esac

if command -v curl >/dev/null 2>&1; then
  download() { curl -fsSL --retry 2 -o "$2" "$1"; }
elif command -v wget >/dev/null 2>&1; then
  download() { wget -q -O "$2" "$1"; }
else
  fail "neither curl nor wget is installed: one of them is needed to download"
fi
if command -v sha256sum >/dev/null 2>&1; then
  sha256_of() { sha256sum "$1" | cut -d ' ' -f 1; }
elif command -v shasum >/dev/null 2>&1; then
  sha256_of() { shasum -a 256 "$1" | cut -d ' ' -f 1; }
else
  fail "neither sha256sum nor shasum is installed: one of them is needed to check the download"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

release_url=${base_url%/}/v$version
archive=kestrovan-cli-$version-$platform.tar.gz
download "$release_url/SHA256SUMS" "$tmp/SHA256SUMS" ||
  fail "cannot download $release_url/SHA256SUMS: is $version a released version?"
expected=$(awk -v name="$archive" '$2 == name || $2 == "*" name { print $1; exit }' "$tmp/SHA256SUMS")
[ -n "$expected" ] || fail "the SHA256SUMS of $version lists no $archive"
download "$release_url/$archive" "$tmp/$archive" || fail "cannot download $release_url/$archive"
actual=$(sha256_of "$tmp/$archive")
if [ "$actual" != "$expected" ]; then
  fail "$archive has SHA-256 $actual, but SHA256SUMS says $expected:" \
    "the download is damaged or not the released one. Nothing was installed."
fi

tar -xzf "$tmp/$archive" -C "$tmp"
unpacked=$tmp/kestrovan-cli-$version-$platform
"$unpacked/bin/kestrovan-cli" version >/dev/null 2>&1 ||
  fail "the downloaded kestrovan-cli does not run on this machine. Nothing was installed."

# Each file is copied beside its place and then renamed over it: a program that is running
# meanwhile keeps its old file, and a failure leaves no half-written one.
place() {
  mkdir -p "$(dirname "$2")"
  cp "$1" "$2.new" && chmod "$3" "$2.new" && mv -f "$2.new" "$2"
}
place "$unpacked/bin/kestrovan-cli" "$prefix/bin/kestrovan-cli" 755
place "$unpacked/share/man/man1/kestrovan-cli.1.gz" "$prefix/share/man/man1/kestrovan-cli.1.gz" 644
echo "installed kestrovan-cli $version as $prefix/bin/kestrovan-cli"

case ":${PATH:-}:" in
  *":$prefix/bin:"*) ;;
  *)
    echo "$prefix/bin is not on your PATH. Add it for new shells, e.g. with"
    echo "  echo 'export PATH=\"$prefix/bin:\$PATH\"' >>~/.profile"
    echo "and for this one with"
    echo "  export PATH=\"$prefix/bin:\$PATH\""
    ;;
esac
