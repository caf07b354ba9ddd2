#!/usr/bin/env bash
# The release: scripts/release.sh run twice, here (build-dist, kept between runs) and in a copy of
# this tree elsewhere with a fresh build folder, a while later, must give the same SHA256SUMS.
# Then the artefacts of the first run: the same program in each, what the archive holds, the
# Debian package (lintian), SHA256SUMS, the Homebrew formula's Ruby, and the SBOM, npm packages,
# install script, container, CI recipes and the arm64 artefacts through their own tests. Prints one
# line per check and "release: N passed, M failed" last; exits non-zero when a check failed.
# Usage: tests/release/release_test.sh [--build-dir DIR]
#   --build-dir  the first run's build folder (default build-dist); the test command gives it the
#                self-contained step's, so that the program is not compiled again
test_name=release
source "$(dirname "$0")/lib.sh"
here=$(dirname "$0")
cd "$repo" || exit 1
build_dir=build-dist
[ "${1:-}" != --build-dir ] || build_dir=$2

# Each run's time goes to the terminal (descriptor 3) even from inside a check.
exec 3>&1
# What the release runs under (none, unless a check sets it).
wrapper=()
timed_release() {
  local started=$SECONDS
  "${wrapper[@]}" bash scripts/release.sh --allow-dirty "$@" >"$tmp/release.log" 2>&1 || { cat "$tmp/release.log"; return 1; }
  echo "$test_name: release.sh $* took $((SECONDS - started)) s" >&3
}
if ! timed_release --out "$tmp/a" --build-dir "$build_dir"; then
  failed "release.sh" "$(tail -n 30 "$tmp/release.log")"
  finish
fi
ok "release.sh"
dist=$tmp/a

# The copy: this tree's files as they are (committed or not) in a clone of its history, so that
# the last commit and its time are the same.
copy=$tmp/elsewhere/kestrovan-cli
git clone -q --no-checkout "$repo" "$copy"
git ls-files -z --cached --others --exclude-standard | tar --null -T - --ignore-failed-read -cf - 2>/dev/null |
  tar -C "$copy" -xf -
git -C "$copy" reset -q
# The second build runs where the machine trusts a root of its own (as an inspecting proxy's is
# added under /usr/local/share/ca-certificates): its bundle, seen through a mount namespace of
# that run alone, has one more root, which must not reach the release.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=local-root -keyout "$tmp/local-root.key" \
  -out "$tmp/local-root.crt" 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$tmp/local-root.crt" >"$tmp/machine-bundle.crt"
with_local_root() {
  unshare --mount bash -c 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' "$tmp/machine-bundle.crt" "$@"
}
reproducible() {
  (cd "$copy" && wrapper=(with_local_root) && timed_release --out "$tmp/b" --build-dir "$tmp/elsewhere/build") || return 1
  diff "$dist/SHA256SUMS" "$tmp/b/SHA256SUMS" ||
    { echo "differences: diffoscope $dist/FILE $tmp/b/FILE shows where (keep the folders: TMPDIR)"; return 1; }
}
check "the same SHA256SUMS from another folder, later, with a fresh build, a local root trusted" reproducible
rm -rf "$tmp/elsewhere" "$tmp/b"

check "SHA256SUMS holds" bash -c "cd '$dist' && sha256sum --quiet -c SHA256SUMS"

# The program as each artefact carries it.
mkdir -p "$tmp/x/archive" "$tmp/x/deb" "$tmp/x/npm"
tar -xzf "$dist"/kestrovan-cli-*-linux-x86_64.tar.gz -C "$tmp/x/archive"
archive_root=$(echo "$tmp"/x/archive/kestrovan-cli-*)
dpkg-deb -x "$dist"/kestrovan-cli_*_amd64.deb "$tmp/x/deb"
tar -xzf "$dist"/kestrovan-cli-linux-x64-*.tgz -C "$tmp/x/npm"
program=$archive_root/bin/kestrovan-cli
same_program() {
  cmp "$program" "$tmp/x/deb/usr/bin/kestrovan-cli" && cmp "$program" "$tmp/x/npm/package/bin/kestrovan-cli" &&
    cmp "$program" "$dist/container-root/usr/bin/kestrovan-cli"
}
check "one program in the archive, the .deb, the npm package and the container root" same_program

archive_contents() {
  local file
  for file in README.md LICENSE share/man/man1/kestrovan-cli.1.gz share/bash-completion/completions/kestrovan-cli \
    share/zsh/vendor-completions/_kestrovan-cli share/fish/vendor_completions.d/kestrovan-cli.fish; do
    [ -s "$archive_root/$file" ] || { echo "no $file"; return 1; }
  done
}
check "the archive holds the manual page, the three completion scripts, README and LICENSE" archive_contents

debian_package() {
  local deb depends
  deb=$(echo "$dist"/kestrovan-cli_*_amd64.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  if file "$program" | grep -q 'statically linked' && [[ $depends == *libcurl* ]]; then
    echo "a self-contained program's package depends on $depends"
    return 1
  fi
  lintian --allow-root --no-tag-display-limit "$deb" >"$tmp/lintian" 2>&1 || { cat "$tmp/lintian"; return 1; }
  ! grep -E '^[EW]: ' "$tmp/lintian"
}
check "the Debian package: lintian finds no error or warning" debian_package

formula() {
  local source_sha256 shell script
  ruby -c "$repo/packaging/homebrew/Formula/kestrovan-cli.rb" && ruby -c "$dist/kestrovan-cli.rb" || return 1
  source_sha256=$(sha256sum "$dist"/kestrovan-cli-*-source.tar.gz | cut -d' ' -f1)
  grep -qx "  sha256 \"$source_sha256\"" "$dist/kestrovan-cli.rb" || { echo "not the source archive's SHA-256"; return 1; }
  # Homebrew's zsh never reads share/zsh/vendor-completions, where the install puts zsh's script:
  # the formula drops it and has Homebrew's helper run `kestrovan-cli completion SHELL` for each
  # shell, writing where that shell reads.
  grep -q '^ *rm_r .*share/"zsh/vendor-completions"' "$dist/kestrovan-cli.rb" &&
    grep -qx '    generate_completions_from_executable(bin/"kestrovan-cli", "completion")' "$dist/kestrovan-cli.rb" ||
    { echo "the completions are not put where Homebrew's shells read them"; return 1; }
  for shell in bash zsh fish; do
    script=$("$program" completion "$shell") && [ -n "$script" ] || { echo "completion $shell: no script"; return 1; }
  done
}
check "the Homebrew formula: Ruby syntax, the source archive's SHA-256, completions where Homebrew reads them" formula

# Each part's tally is added to this one's; a part that ends without one counts as a failure.
for part in sbom npm install container ci_doc arm64; do
  bash "$here/${part}_test.sh" "$dist" | tee "$tmp/part"
  tally=$(sed -n 's/^[^ ]*: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$tmp/part" | tail -n 1)
  if [ -z "$tally" ]; then
    failed "$part" "ended without its tally"
    continue
  fi
  read -r part_passed part_failed <<<"$tally"
  passes=$((passes + part_passed))
  failures=$((failures + part_failed))
done
finish
