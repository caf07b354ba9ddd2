#!/bin/sh
# Installs the prebuilt kestrovan-cli for Linux on x86-64 or arm64 (the machine's, or --arch's):
# downloads a release's archive and its SHA256SUMS, checks SHA256SUMS's minisign signature where
# minisign is installed, refuses an archive whose SHA-256 differs, and installs the program, its
# manual page and its bash, zsh and fish completions under a prefix (default ~/.local);
# --uninstall removes them again. Needs curl or wget, tar, gzip and sha256sum.
# `sh install.sh --help` lists the options.
set -eu

version=0.4.0
default_base_url=https://github.com/kestrovan/kestrovan-cli/releases/download
base_url=${KESTROVAN_CLI_BASE_URL:-$default_base_url}
public_key_file=${KESTROVAN_CLI_PUBLIC_KEY:-}
prefix=
arch=
uninstall=0
# The project's release key, as in packaging/minisign.pub: SHA256SUMS must be signed with it.
release_public_key=RWTUe0vHQiZyTX7TMhTtZTraqdqBOU4pCBtANa2wDcE2TTyanoXxNW5L
# What an install places under the prefix, and all that --uninstall removes; each comes from the
# same path in the archive but for zsh's (archived_as).
installed_files='bin/kestrovan-cli
share/man/man1/kestrovan-cli.1.gz
share/bash-completion/completions/kestrovan-cli
share/zsh/site-functions/_kestrovan-cli
share/fish/vendor_completions.d/kestrovan-cli.fish'

# The archive's path of the installed FILE. The archive's zsh folder is Debian's
# (vendor-completions); site-functions is where a zsh built for a prefix looks.
archived_as() {
  case $1 in
    share/zsh/site-functions/*) echo "share/zsh/vendor-completions/${1##*/}" ;;
    *) echo "$1" ;;
  esac
}

fail() {
  echo "install.sh: $*" >&2
  exit 1
}
usage() {
  cat <<EOF
usage: sh install.sh [--version V] [--prefix DIR] [--arch ARCH] [--base-url URL] [--public-key FILE]
       sh install.sh --uninstall [--prefix DIR]
Installs kestrovan-cli for Linux on x86-64 or arm64 from a release: the program in DIR/bin, its manual
page in DIR/share/man/man1, and its completions where bash-completion, zsh and fish look under
DIR (share/bash-completion/completions, share/zsh/site-functions,
share/fish/vendor_completions.d).

  --version V        the release: 0.4.0 or v0.4.0, or latest (default $version)
  --prefix DIR       where to install (default ~/.local)
  --arch ARCH        the program's architecture: x86_64 (or amd64) or aarch64 (or arm64);
                     default this machine's (uname -m)
  --base-url URL     where the releases are (default KESTROVAN_CLI_BASE_URL, else
                     $default_base_url).
                     Version V is read from URL/vV/. latest is read as GitHub lays it out:
                     from URL with its last /download made /latest/download
                     (.../releases/download -> .../releases/latest/download), or else
                     from URL/latest/download
  --public-key FILE  the minisign public key SHA256SUMS must be signed with (default
                     KESTROVAN_CLI_PUBLIC_KEY, else the project's key, which this script holds)
  --uninstall        remove the files an install places under DIR, and nothing else
  -h, --help         print this and exit

With minisign installed, SHA256SUMS must carry a good signature (SHA256SUMS.minisig) before its
SHA-256 of the archive is trusted; without minisign, only the SHA-256 is checked. Nothing is
written under DIR before both checks pass.
Environment: KESTROVAN_CLI_BASE_URL (--base-url), KESTROVAN_CLI_PUBLIC_KEY (--public-key), and
GITHUB_PATH (in GitHub Actions, DIR/bin is added to it instead of advice on PATH).
EOF
}
bad_usage() {
  echo "install.sh: $1" >&2
  echo "usage: sh install.sh [--version V] [--prefix DIR] [--arch ARCH] [--base-url URL] [--public-key FILE] [--uninstall]" >&2
  echo "(sh install.sh --help says more)" >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case $1 in
    # --prefix=DIR as GNU tools take it: the same as --prefix DIR.
    --version=* | --prefix=* | --arch=* | --base-url=* | --public-key=*)
      option=${1%%=*} value=${1#*=}
      shift
      set -- "$option" "$value" "$@"
      ;;
    --version | --prefix | --arch | --base-url | --public-key)
      [ $# -ge 2 ] || bad_usage "$1 needs a value"
      case $1 in
        # The tag as users copy it (v0.4.0) names the same release.
        --version) version=${2#v} ;;
        --prefix) prefix=$2 ;;
        --arch) arch=$2 ;;
        --base-url) base_url=$2 ;;
        --public-key) public_key_file=$2 ;;
      esac
      shift 2
      ;;
    --uninstall) uninstall=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) bad_usage "unknown argument: $1" ;;
  esac
done

case $version in
  latest | [0-9]*) ;;
  *) bad_usage "--version takes a version (0.4.0 or v0.4.0) or latest, not $version" ;;
esac
if [ -z "$prefix" ]; then
  [ -n "${HOME:-}" ] || fail "HOME is not set: name the folder to install into with --prefix DIR"
  prefix=$HOME/.local
fi
case $prefix in
  /*) ;;
  *) prefix=$(pwd)/$prefix ;;
esac
prefix=${prefix%/}

# Every folder a file goes to must be writable, or the nearest one above it that exists: found
# out here, before anything is downloaded, not from cp halfway through.
for file in $installed_files; do
  folder=$(dirname "$prefix/$file")
  while [ ! -e "$folder" ] && [ ! -L "$folder" ]; do folder=$(dirname "$folder"); done
  if [ ! -d "$folder" ] || [ ! -w "$folder" ]; then
    fail "cannot write under ${prefix:-/}: $folder is not a folder this user can write." \
      "Choose another with --prefix DIR (the default, ~/.local, needs no root), or run install.sh with sudo."
  fi
done

if [ "$uninstall" -eq 1 ]; then
  removed=0
  for file in $installed_files; do
    rm -f "$prefix/$file.new"
    if [ -e "$prefix/$file" ] || [ -L "$prefix/$file" ]; then
      rm -f "$prefix/$file"
      echo "removed $prefix/$file"
      removed=$((removed + 1))
    fi
  done
  [ "$removed" -gt 0 ] || echo "install.sh: no kestrovan-cli under ${prefix:-/}: nothing removed" >&2
  exit 0
fi

# Named as uname -m names it, or as Debian does.
machine=$(uname -s)-$(uname -m)
case $machine in
  Linux-x86_64 | Linux-amd64) machine=linux-x86_64 ;;
  Linux-aarch64 | Linux-arm64) machine=linux-aarch64 ;;
esac
if [ -n "$arch" ]; then
  case $arch in
    x86_64 | amd64) platform=linux-x86_64 ;;
    aarch64 | arm64) platform=linux-aarch64 ;;
    *) bad_usage "--arch takes x86_64 (amd64) or aarch64 (arm64), the architectures with a prebuilt program, not $arch" ;;
  esac
else
  case $machine in
    linux-x86_64 | linux-aarch64) platform=$machine ;;
    *) fail "no prebuilt kestrovan-cli for $(uname -s) on $(uname -m); there is one for Linux on x86-64" \
         "and one for Linux on arm64 (aarch64). Elsewhere, install it with npm or Homebrew, or build it from" \
         "source (README.md, \"Install\")." ;;
  esac
fi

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
if [ -n "$public_key_file" ] && { [ ! -f "$public_key_file" ] || [ ! -r "$public_key_file" ]; }; then
  fail "cannot read the public key $public_key_file (--public-key or KESTROVAN_CLI_PUBLIC_KEY)"
fi

tmp=$(mktemp -d)
placing=
trap 'rm -rf "$tmp"; [ -z "$placing" ] || rm -f "$placing"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ "$version" = latest ]; then
  release_url=${base_url%/}
  case $release_url in
    */download) release_url=${release_url%/download}/latest/download ;;
    *) release_url=$release_url/latest/download ;;
  esac
  download "$release_url/SHA256SUMS" "$tmp/SHA256SUMS" ||
    fail "cannot download $release_url/SHA256SUMS: is there a latest release at $release_url?"
else
  release_url=${base_url%/}/v$version
  download "$release_url/SHA256SUMS" "$tmp/SHA256SUMS" ||
    fail "cannot download $release_url/SHA256SUMS: is $version a released version?"
fi

# SHA256SUMS is served from the same place as the archive; only its signature ties it to the
# project, so it is checked before a line of it is read.
have_minisign=no
command -v minisign >/dev/null 2>&1 && have_minisign=yes
if [ "$have_minisign" = yes ]; then
  download "$release_url/SHA256SUMS.minisig" "$tmp/SHA256SUMS.minisig" ||
    fail "cannot download $release_url/SHA256SUMS.minisig, the signature of SHA256SUMS:" \
      "without it the download cannot be trusted. Nothing was installed."
  if [ -n "$public_key_file" ]; then
    key_option=-p key=$public_key_file key_name="the key in $public_key_file"
  else
    key_option=-P key=$release_public_key key_name="the project's key"
  fi
  minisign -V "$key_option" "$key" -m "$tmp/SHA256SUMS" -x "$tmp/SHA256SUMS.minisig" >"$tmp/minisign.out" 2>&1 ||
    fail "SHA256SUMS.minisig is not a good signature of SHA256SUMS by $key_name" \
      "(minisign: $(tr '\n' ' ' <"$tmp/minisign.out" | sed 's/ *$//')): the download is not the released one." \
      "Nothing was installed."
fi

if [ "$version" = latest ]; then
  archive=$(awk -v end="-$platform.tar.gz" '
    { name = $2; sub(/^\*/, "", name) }
    name ~ /^kestrovan-cli-[0-9]/ && substr(name, length(name) - length(end) + 1) == end { print name; exit }' "$tmp/SHA256SUMS")
  [ -n "$archive" ] || fail "the latest release's SHA256SUMS lists no kestrovan-cli archive for $platform"
  version=${archive#kestrovan-cli-}
  version=${version%-"$platform".tar.gz}
else
  archive=kestrovan-cli-$version-$platform.tar.gz
fi
expected=$(awk -v name="$archive" '$2 == name || $2 == "*" name { print $1; exit }' "$tmp/SHA256SUMS")
[ -n "$expected" ] || fail "the SHA256SUMS of $version lists no $archive"
download "$release_url/$archive" "$tmp/$archive" || fail "cannot download $release_url/$archive"
actual=$(sha256_of "$tmp/$archive")
if [ "$actual" != "$expected" ]; then
  fail "$archive has SHA-256 $actual, but SHA256SUMS says $expected:" \
    "the download is damaged or not the released one. Nothing was installed."
fi
[ "$have_minisign" = yes ] ||
  echo "install.sh: checked only the archive's SHA-256 against SHA256SUMS: minisign is not installed," \
    "so SHA256SUMS's signature was not checked" >&2

tar -xzf "$tmp/$archive" -C "$tmp"
unpacked=$tmp/kestrovan-cli-$version-$platform
# A program for another architecture (--arch) is for another machine: it is not run here.
if [ "$platform" = "$machine" ]; then
  "$unpacked/bin/kestrovan-cli" version >/dev/null 2>&1 ||
    fail "the downloaded kestrovan-cli does not run on this machine. Nothing was installed."
fi

# Each file is copied beside its place and then renamed over it: a program that is running
# meanwhile keeps its old file, and a failure leaves no half-written one. The copy is a file
# mktemp makes, never a name known beforehand, which another user could have planted a link at.
place() {
  mkdir -p "$(dirname "$2")"
  placing=$(mktemp "$(dirname "$2")/.kestrovan-cli.XXXXXX")
  { cp "$1" "$placing" && chmod "$3" "$placing" && mv -f "$placing" "$2"; } || fail "cannot write $2"
  placing=
}
for file in $installed_files; do
  case $file in
    bin/*) mode=755 ;;
    *) mode=644 ;;
  esac
  place "$unpacked/$(archived_as "$file")" "$prefix/$file" "$mode"
done
echo "installed kestrovan-cli $version as $prefix/bin/kestrovan-cli, with its manual page and completions"

case ":${PATH:-}:" in
  *":$prefix/bin:"*) ;;
  *)
    if [ -n "${GITHUB_PATH:-}" ]; then
      # A GitHub Actions job: its next steps take PATH from this file.
      echo "$prefix/bin" >>"$GITHUB_PATH"
      echo "added $prefix/bin to GITHUB_PATH: the job's next steps find kestrovan-cli"
    else
      echo "$prefix/bin is not on your PATH."
      case ${SHELL:-} in
        */fish)
          echo "Add it, for this shell and new ones, with"
          echo "  fish_add_path $prefix/bin"
          ;;
        *)
          # The file each shell reads, as the user would type it: its tilde unexpanded.
          # shellcheck disable=SC2088
          case ${SHELL:-} in
            */bash) rc='~/.bashrc' ;;
            */zsh) rc=${ZDOTDIR:-'~'}/.zshrc ;;
            *) rc='~/.profile' ;;
          esac
          echo "Add it for new shells, e.g. with"
          echo "  echo 'export PATH=\"$prefix/bin:\$PATH\"' >>$rc"
          echo "and for this one with"
          echo "  export PATH=\"$prefix/bin:\$PATH\""
          ;;
      esac
    fi
    ;;
esac
# zsh finds completions through fpath, which holds /usr/local's site-functions but no other
# prefix's.
case ${SHELL:-}:$prefix in
  */zsh:/usr/local) ;;
  */zsh:*)
    echo "For zsh to complete kestrovan-cli, add this line to ${ZDOTDIR:-~}/.zshrc, before compinit:"
    echo "  fpath=($prefix/share/zsh/site-functions \$fpath)"
    ;;
esac
