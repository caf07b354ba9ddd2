#!/usr/bin/env bash
# install.sh, run by dash (no bashisms) against a release folder served on 127.0.0.1 as a
# releases site lays it out (BASE/vVERSION/FILE): a good archive is installed under ~/.local or
# --prefix and runs; an archive that does not match SHA256SUMS is refused and nothing is written;
# a version that was never released gets a clear error.
# Usage: tests/release/install_test.sh DIST
test_name=install.sh
source "$(dirname "$0")/lib.sh"
dist=$(cd "$1" && pwd)
version=$(sed -n 's/^version=//p' "$repo/install.sh")
archive=$(cd "$dist" && ls kestrovan-cli-*-linux-x86_64.tar.gz)

check "POSIX sh (shellcheck -s sh)" shellcheck -s sh "$repo/install.sh"

site=$tmp/site
mkdir -p "$site/good/v$version" "$site/tampered/v$version"
cp "$dist/$archive" "$dist/SHA256SUMS" "$site/good/v$version/"
cp "$dist/SHA256SUMS" "$site/tampered/v$version/"
# The same archive with one more file in it: a valid archive, but not the released one.
mkdir -p "$tmp/repack"
tar -xzf "$dist/$archive" -C "$tmp/repack"
echo 'echo tampered' >"$tmp/repack/$(basename "$archive" .tar.gz)/bin/extra"
tar -czf "$site/tampered/v$version/$archive" -C "$tmp/repack" .
serve_folder "$site"
base=$served_url

# install_sh HOME ARGS...: runs install.sh with dash, HOME set and the PATH of a fresh login.
install_sh() {
  local home=$1
  shift
  mkdir -p "$home"
  env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin dash "$repo/install.sh" "$@" >"$tmp/out" 2>"$tmp/err"
}

default_install() {
  install_sh "$tmp/home1" --base-url "$base/good" || { cat "$tmp/err"; return 1; }
  "$tmp/home1/.local/bin/kestrovan-cli" version | grep -qx "kestrovan-cli: $version" &&
    [ -f "$tmp/home1/.local/share/man/man1/kestrovan-cli.1.gz" ] &&
    grep -qF "export PATH=\"$tmp/home1/.local/bin:\$PATH\"" "$tmp/out" || { cat "$tmp/out" "$tmp/err"; return 1; }
}
check "a good archive: installed in ~/.local/bin, runs, and the PATH advice" default_install

prefix_install() {
  install_sh "$tmp/home2" --base-url "$base/good" --version "$version" --prefix "$tmp/opt" || { cat "$tmp/err"; return 1; }
  "$tmp/opt/bin/kestrovan-cli" version | grep -qx "kestrovan-cli: $version" && [ ! -e "$tmp/home2/.local" ]
}
check "--prefix DIR: installed in DIR/bin" prefix_install

tampered() {
  ! install_sh "$tmp/home3" --base-url "$base/tampered" || { echo "installed"; return 1; }
  grep -q "SHA-256 .* but SHA256SUMS says .* Nothing was installed" "$tmp/err" || { cat "$tmp/err"; return 1; }
  [ -z "$(find "$tmp/home3" -mindepth 1 -print -quit)" ] || { find "$tmp/home3"; return 1; }
}
check "a tampered archive: refused, with why, nothing written" tampered

missing_version() {
  ! install_sh "$tmp/home4" --base-url "$base/good" --version 9.9.9 || { echo "installed"; return 1; }
  grep -q "cannot download $base/good/v9.9.9/SHA256SUMS: is 9.9.9 a released version?" "$tmp/err" ||
    { cat "$tmp/err"; return 1; }
  [ -z "$(find "$tmp/home4" -mindepth 1 -print -quit)" ]
}
check "a version never released: a clear error, nothing written" missing_version
finish
