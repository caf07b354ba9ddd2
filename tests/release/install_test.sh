#!/usr/bin/env bash
# install.sh, run by dash (no bashisms) against a release folder signed with a throw-away key and
# served on 127.0.0.1 as a releases site lays it out (BASE/vVERSION/FILE, and GitHub's
# latest/download): a good archive is installed under ~/.local or --prefix, with its completions
# where each shell finds them, and runs; SHA256SUMS is trusted only with a good signature where
# minisign is installed; an archive that does not match SHA256SUMS is refused and nothing is
# written; --uninstall removes exactly what was installed; an unwritable prefix is refused before
# any download; the PATH advice names the file the user's shell reads.
# Usage: tests/release/install_test.sh DIST
test_name=install.sh
source "$(dirname "$0")/lib.sh"
dist=$(cd "$1" && pwd)
version=$(sed -n 's/^version=//p' "$repo/install.sh")
archive=$(cd "$dist" && ls kestrovan-cli-*-linux-x86_64.tar.gz)

check "POSIX sh (shellcheck -s sh)" shellcheck -s sh "$repo/install.sh"

embedded_key() {
  local key
  key=$(tail -n 1 "$repo/packaging/minisign.pub")
  grep -qx "release_public_key=$key" "$repo/install.sh" || { echo "install.sh does not hold $key"; return 1; }
}
check "install.sh trusts the key of packaging/minisign.pub" embedded_key

signed_release "$dist"
other_key=$tmp/other-key
minisign -G -W -p "$other_key.pub" -s "$other_key.sec" >/dev/null

# The site. good: the signed release; unsigned: no SHA256SUMS.minisig; tampered: one more file in
# the archive, which SHA256SUMS does not match; forged: the tampered archive with a SHA256SUMS
# that matches it, under the release's signature; other-key: SHA256SUMS signed with another key.
site=$tmp/site
release_files() {
  local dir=$site/$1/v$version file
  mkdir -p "$dir"
  shift
  for file in "$@"; do cp "$signed_dist/$file" "$dir/"; done
}
release_files good "$archive" SHA256SUMS SHA256SUMS.minisig
release_files unsigned "$archive" SHA256SUMS
release_files tampered SHA256SUMS SHA256SUMS.minisig
release_files forged SHA256SUMS.minisig
release_files other-key "$archive" SHA256SUMS
minisign -S -s "$other_key.sec" -m "$site/other-key/v$version/SHA256SUMS" >/dev/null
mkdir -p "$tmp/repack"
tar -xzf "$dist/$archive" -C "$tmp/repack"
echo 'echo tampered' >"$tmp/repack/$(basename "$archive" .tar.gz)/bin/extra"
tar -czf "$site/tampered/v$version/$archive" -C "$tmp/repack" .
cp "$site/tampered/v$version/$archive" "$site/forged/v$version/"
sed "s/^[0-9a-f]*\(  $archive\)\$/$(sha256sum "$site/forged/v$version/$archive" | cut -d' ' -f1)\1/" \
  "$signed_dist/SHA256SUMS" >"$site/forged/v$version/SHA256SUMS"
# GitHub's layout, where the base URL ends in /download, and a mirror's, where it does not.
mkdir -p "$site/gh/releases/download" "$site/gh/releases/latest" "$site/mirror/latest"
ln -s "$site/good/v$version" "$site/gh/releases/download/v$version"
ln -s "$site/good/v$version" "$site/gh/releases/latest/download"
ln -s "$site/good/v$version" "$site/mirror/latest/download"

# Served with its log of requests kept, to tell what was downloaded.
python3 -u -m http.server --bind 127.0.0.1 --directory "$site" 0 >"$tmp/site.listening" 2>"$tmp/site.requests" &
servers+=($!)
base=http://127.0.0.1:$(first_line_of "$tmp/site.listening" | sed -n 's/.* port \([0-9]*\) .*/\1/p')

# A PATH with every program of /usr/bin but minisign.
mkdir -p "$tmp/no-minisign"
for program in /usr/bin/*; do [ "${program##*/}" = minisign ] || ln -s "$program" "$tmp/no-minisign/"; done

# install_sh HOME [VAR=VALUE...] ARGS...: runs install.sh with dash in the environment of a fresh
# login (HOME unless it is "", PATH) that trusts the throw-away key, with VAR=VALUE added;
# stdout in $tmp/out, stderr in $tmp/err.
install_sh() {
  local home=$1
  local environment=(PATH=/usr/local/bin:/usr/bin:/bin KESTROVAN_CLI_PUBLIC_KEY="$release_public_key")
  shift
  [ -z "$home" ] || { mkdir -p "$home"; environment+=(HOME="$home"); }
  while [[ ${1:-} =~ ^[A-Z_]+= ]]; do environment+=("$1"); shift; done
  env -i "${environment[@]}" dash "$repo/install.sh" "$@" >"$tmp/out" 2>"$tmp/err"
}
# Fails, showing the files, unless folder $1 holds nothing.
empty() { [ -z "$(find "$1" -mindepth 1 -print -quit 2>/dev/null)" ] || { find "$1"; return 1; }; }
runs_as() { "$1/bin/kestrovan-cli" version | grep -qx "kestrovan-cli: $2" || { echo "$1/bin/kestrovan-cli is not $2"; return 1; }; }

default_install() {
  install_sh "$tmp/home1" --base-url "$base/good" || { cat "$tmp/err"; return 1; }
  runs_as "$tmp/home1/.local" "$version" &&
    [ -f "$tmp/home1/.local/share/man/man1/kestrovan-cli.1.gz" ] &&
    grep -qF "export PATH=\"$tmp/home1/.local/bin:\$PATH\"" "$tmp/out" || { cat "$tmp/out" "$tmp/err"; return 1; }
}
check "a good archive: installed in ~/.local/bin, runs, and the PATH advice" default_install

prefix_install() {
  install_sh "$tmp/home2" --base-url "$base/good" --version "$version" --prefix "$tmp/opt" || { cat "$tmp/err"; return 1; }
  runs_as "$tmp/opt" "$version" && [ ! -e "$tmp/home2/.local" ]
}
check "--prefix DIR: installed in DIR/bin" prefix_install

without_home() {
  install_sh "" --base-url "$base/good" --prefix "$tmp/no-home" || { cat "$tmp/err"; return 1; }
  runs_as "$tmp/no-home" "$version" || return 1
  install_sh "" --base-url="$base/good" --prefix="$tmp/no-home-equals" || { cat "$tmp/err"; return 1; }
  runs_as "$tmp/no-home-equals" "$version" || return 1
  ! install_sh "" --base-url "$base/good" || { echo "installed without HOME or --prefix"; return 1; }
  grep -q "HOME is not set: name the folder to install into with --prefix DIR" "$tmp/err" || { cat "$tmp/err"; return 1; }
}
check "HOME unset: --prefix DIR and --prefix=DIR install; without either, a clear error" without_home

# Links planted where an install once wrote its copies (FILE.new), each to a file of the user's:
# the install writes none of them, and leaves no copy of its own behind.
planted_links() {
  local prefix=$tmp/planted file
  for file in bin/kestrovan-cli share/man/man1/kestrovan-cli.1.gz share/bash-completion/completions/kestrovan-cli \
    share/zsh/site-functions/_kestrovan-cli share/fish/vendor_completions.d/kestrovan-cli.fish; do
    mkdir -p "$(dirname "$prefix/$file")" "$tmp/victims"
    echo precious >"$tmp/victims/${file##*/}"
    chmod 600 "$tmp/victims/${file##*/}"
    ln -s "$tmp/victims/${file##*/}" "$prefix/$file.new"
  done
  install_sh "$tmp/home-planted" --base-url "$base/good" --prefix "$prefix" || { cat "$tmp/err"; return 1; }
  runs_as "$prefix" "$version" || return 1
  for file in "$tmp"/victims/*; do
    [ "$(cat "$file")" = precious ] && [ "$(stat -c %a "$file")" = 600 ] || { echo "$file was written"; return 1; }
  done
  [ -z "$(find "$prefix" -name '.kestrovan-cli.*')" ] || { find "$prefix" -name '.kestrovan-cli.*'; return 1; }
}
check "links planted at FILE.new: none followed, no copy left behind" planted_links

# --version, then the base URL (under the site): GitHub's, with and without a last slash, and a
# mirror's, whose latest is BASE/latest/download.
versions=(
  "$version good"
  "v$version good"
  "latest gh/releases/download"
  "latest gh/releases/download/"
  "latest mirror"
)
for case in "${versions[@]}"; do
  read -r wanted base_path <<<"$case"
  versions_case() {
    local prefix=$tmp/versions/$RANDOM
    install_sh "$tmp/home-versions" --base-url "$base/$base_path" --version "$wanted" --prefix "$prefix" ||
      { cat "$tmp/err"; return 1; }
    runs_as "$prefix" "$version" && grep -qx "installed kestrovan-cli $version as $prefix/bin/kestrovan-cli.*" "$tmp/out"
  }
  check "--version $wanted from $base_path: installed $version" versions_case
done

help_option() {
  install_sh "$tmp/home-help" --help || { echo "exit $?"; return 1; }
  [ ! -s "$tmp/err" ] || { cat "$tmp/err"; return 1; }
  local word
  for word in --version --prefix --base-url --public-key --uninstall "default $version" "default ~/.local" \
    KESTROVAN_CLI_BASE_URL KESTROVAN_CLI_PUBLIC_KEY https://github.com/kestrovan/kestrovan-cli/releases/download \
    latest/download; do
    grep -qF -- "$word" "$tmp/out" || { echo "--help does not say $word:"; cat "$tmp/out"; return 1; }
  done
  empty "$tmp/home-help"
}
check "--help: the options, their defaults and the environment on stdout, exit 0" help_option

# Signatures: site, with minisign (yes/no), then what install.sh says and whether it installs.
signatures=(
  "good yes installs"
  "good no installs checked only the archive's SHA-256 against SHA256SUMS: minisign is not installed"
  "unsigned yes refuses cannot download $base/unsigned/v$version/SHA256SUMS.minisig, the signature of SHA256SUMS"
  "unsigned no installs checked only the archive's SHA-256"
  "forged yes refuses SHA256SUMS.minisig is not a good signature of SHA256SUMS by the key in $release_public_key"
  "other-key yes refuses SHA256SUMS.minisig is not a good signature of SHA256SUMS"
  "tampered yes refuses but SHA256SUMS says .* Nothing was installed"
)
for case in "${signatures[@]}"; do
  read -r site_name with_minisign outcome message <<<"$case"
  signature_case() {
    local home=$tmp/signature/$RANDOM path=/usr/local/bin:/usr/bin:/bin
    [ "$with_minisign" = yes ] || path=$tmp/no-minisign
    if [ "$outcome" = installs ]; then
      install_sh "$home" PATH="$path" --base-url "$base/$site_name" || { cat "$tmp/err"; return 1; }
      runs_as "$home/.local" "$version" || return 1
    else
      ! install_sh "$home" PATH="$path" --base-url "$base/$site_name" || { echo "installed"; return 1; }
      empty "$home" || return 1
    fi
    [ -z "$message" ] || grep -q -- "$message" "$tmp/err" || { echo "stderr does not say $message:"; cat "$tmp/err"; return 1; }
    # A signature checked says nothing of SHA-256 only.
    [ "$with_minisign" = no ] || ! grep -q "checked only" "$tmp/err" || { cat "$tmp/err"; return 1; }
  }
  check "signature: $site_name, minisign $with_minisign: $outcome" signature_case
done

# Without KESTROVAN_CLI_PUBLIC_KEY the project's own key is trusted, which did not sign the
# test's release; --public-key names a key and is preferred to the variable.
public_key_choice() {
  ! install_sh "$tmp/home-key1" KESTROVAN_CLI_PUBLIC_KEY= --base-url "$base/good" || { echo "installed"; return 1; }
  grep -q "not a good signature of SHA256SUMS by the project's key" "$tmp/err" && empty "$tmp/home-key1" ||
    { cat "$tmp/err"; return 1; }
  install_sh "$tmp/home-key2" KESTROVAN_CLI_PUBLIC_KEY="$other_key.pub" --public-key "$release_public_key" \
    --base-url "$base/good" || { cat "$tmp/err"; return 1; }
  runs_as "$tmp/home-key2/.local" "$version"
}
check "the project's key by default; --public-key FILE before KESTROVAN_CLI_PUBLIC_KEY" public_key_choice

missing_version() {
  ! install_sh "$tmp/home4" --base-url "$base/good" --version 9.9.9 || { echo "installed"; return 1; }
  grep -q "cannot download $base/good/v9.9.9/SHA256SUMS: is 9.9.9 a released version?" "$tmp/err" ||
    { cat "$tmp/err"; return 1; }
  empty "$tmp/home4"
}
check "a version never released: a clear error, nothing written" missing_version

# A prefix of others' files: their names, then an install, then --uninstall.
uninstall() {
  local prefix=$tmp/uninstall file
  for file in bin/other share/man/man1/other.1.gz share/bash-completion/completions/other \
    share/zsh/site-functions/_other share/fish/vendor_completions.d/other.fish share/other/kestrovan-cli; do
    mkdir -p "$(dirname "$prefix/$file")"
    echo other >"$prefix/$file"
  done
  (cd "$prefix" && find . | sort) >"$tmp/before"
  install_sh "$tmp/home-uninstall" --base-url "$base/good" --prefix "$prefix" || { cat "$tmp/err"; return 1; }
  [ "$(cd "$prefix" && find . | sort | comm -13 "$tmp/before" - | wc -l)" -eq 5 ] ||
    { echo "not the five files installed:"; (cd "$prefix" && find . | sort | comm -13 "$tmp/before" -); return 1; }
  install_sh "$tmp/home-uninstall" --prefix "$prefix" --uninstall || { cat "$tmp/err"; return 1; }
  (cd "$prefix" && find . | sort) | diff "$tmp/before" - || return 1
  [ "$(grep -c "^removed $prefix/" "$tmp/out")" -eq 5 ] || { cat "$tmp/out"; return 1; }
  install_sh "$tmp/home-uninstall" --prefix "$prefix" --uninstall || { cat "$tmp/err"; return 1; }
  grep -q "no kestrovan-cli under $prefix: nothing removed" "$tmp/err" || { cat "$tmp/err"; return 1; }
  (cd "$prefix" && find . | sort) | diff "$tmp/before" -
}
check "--uninstall: exactly the files that were there before, twice" uninstall

# Each shell's own lookup finds the completion: bash-completion's loader and fish in
# ~/.local/share by themselves and in another prefix's share through XDG_DATA_DIRS, zsh's compinit
# through fpath as install.sh advises. Columns: shell, prefix, what shows it found it, command,
# run with the prefix's bin on PATH (fish's completion asks the program) and, for another
# prefix, a HOME with nothing in it.
completion_home=$tmp/home-completions
completion_prefix=$tmp/completions
install_sh "$completion_home" --base-url "$base/good"
install_sh "$tmp/home-empty" --base-url "$base/good" --prefix "$completion_prefix"
bash_loads='source /usr/share/bash-completion/bash_completion && __load_completion kestrovan-cli && complete -p kestrovan-cli'
zsh_loads="autoload -Uz compinit; compinit -u -d $tmp/zcompdump; print -r -- \${_comps[kestrovan-cli]}"
fish_loads="fish -c 'complete -C \"kestrovan-cli \"'"
completions=(
  "bash|~/.local|^complete -F .* kestrovan-cli\$|bash -c '$bash_loads'"
  "bash|$completion_prefix|^complete -F .* kestrovan-cli\$|XDG_DATA_DIRS=$completion_prefix/share:/usr/share bash -c '$bash_loads'"
  "zsh|$completion_prefix|^_kestrovan-cli\$|zsh -f -c 'fpath=($completion_prefix/share/zsh/site-functions \$fpath); $zsh_loads'"
  "fish|~/.local|^asset_upload|$fish_loads"
  "fish|$completion_prefix|^asset_upload|XDG_DATA_DIRS=$completion_prefix/share:/usr/share $fish_loads"
)
for case in "${completions[@]}"; do
  IFS='|' read -r shell where wanted command <<<"$case"
  completion_case() {
    local home=$completion_home bin=$completion_home/.local/bin
    [ "$where" != "$completion_prefix" ] || home=$tmp/home-empty bin=$completion_prefix/bin
    env -i HOME="$home" PATH="$bin:/usr/bin:/bin" bash -c "$command" >"$tmp/completion" 2>&1 ||
      { cat "$tmp/completion"; return 1; }
    grep -q "$wanted" "$tmp/completion" || { echo "no $wanted in:"; cat "$tmp/completion"; return 1; }
  }
  check "completion: $shell finds it in $where" completion_case
done

# An unwritable prefix, as a user other than root (root ignores modes): refused before anything is
# downloaded, naming the prefix and the way out. Cases: prefix, the folder it is not yet in that
# is refused, and the one that is not writable.
unwritable=$tmp/unwritable
mkdir -p "$unwritable/read-only" "$unwritable/mine/bin"
cp "$repo/install.sh" "$unwritable/install.sh"
chmod 555 "$unwritable/read-only" "$unwritable/mine/bin"
chmod 755 "$unwritable"
chmod o+x "$tmp"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534 "$unwritable/mine"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
unwritable_prefixes=(
  "read-only read-only"
  "read-only/opt read-only"
  "mine mine/bin"
)
for case in "${unwritable_prefixes[@]}"; do
  read -r prefix folder <<<"$case"
  unwritable_case() {
    local requests
    requests=$(wc -l <"$tmp/site.requests")
    (cd "$unwritable" && find . | sort) >"$tmp/before"
    ! env -i HOME="$unwritable" PATH=/usr/bin:/bin KESTROVAN_CLI_PUBLIC_KEY="$release_public_key" "${as_user[@]}" \
      dash "$unwritable/install.sh" --base-url "$base/good" --prefix "$unwritable/$prefix" >"$tmp/out" 2>"$tmp/err" ||
      { echo "installed"; return 1; }
    grep -q "cannot write under $unwritable/$prefix: $unwritable/$folder is not a folder this user can write" "$tmp/err" &&
      grep -q -- "--prefix DIR" "$tmp/err" && grep -q sudo "$tmp/err" || { cat "$tmp/err"; return 1; }
    [ "$(wc -l <"$tmp/site.requests")" -eq "$requests" ] ||
      { echo "downloaded:"; tail -n +$((requests + 1)) "$tmp/site.requests"; return 1; }
    (cd "$unwritable" && find . | sort) | diff "$tmp/before" -
  }
  check "an unwritable prefix ($prefix): refused before any download, naming it" unwritable_case
done

# The PATH advice: environment, then the line that adds the bin folder for the user's shell.
advice_prefix=$tmp/advice
advice=(
  "SHELL=/bin/bash|echo 'export PATH=\"$advice_prefix/bin:\$PATH\"' >>~/.bashrc"
  "SHELL=/usr/bin/zsh|echo 'export PATH=\"$advice_prefix/bin:\$PATH\"' >>~/.zshrc"
  "SHELL=/usr/bin/zsh ZDOTDIR=$tmp/zdotdir|echo 'export PATH=\"$advice_prefix/bin:\$PATH\"' >>$tmp/zdotdir/.zshrc"
  "SHELL=/usr/bin/zsh|  fpath=($advice_prefix/share/zsh/site-functions \$fpath)"
  "SHELL=/usr/bin/fish|  fish_add_path $advice_prefix/bin"
  "SHELL=/bin/sh|echo 'export PATH=\"$advice_prefix/bin:\$PATH\"' >>~/.profile"
  "|echo 'export PATH=\"$advice_prefix/bin:\$PATH\"' >>~/.profile"
)
for case in "${advice[@]}"; do
  IFS='|' read -r environment wanted <<<"$case"
  advice_case() {
    local -a variables
    read -r -a variables <<<"$environment"
    install_sh "$tmp/home-advice" "${variables[@]}" --base-url "$base/good" --prefix "$advice_prefix" ||
      { cat "$tmp/err"; return 1; }
    grep -qF -- "$wanted" "$tmp/out" || { echo "no $wanted in:"; cat "$tmp/out"; return 1; }
  }
  check "PATH advice with ${environment:-no SHELL}" advice_case
done

# In a GitHub Actions job the bin folder is appended to GITHUB_PATH, and no advice is given; a bin
# folder already on PATH is not added again.
github_path() {
  printf '/earlier/step\n' >"$tmp/github-path"
  install_sh "$tmp/home-gh" GITHUB_PATH="$tmp/github-path" --base-url "$base/good" || { cat "$tmp/err"; return 1; }
  printf '/earlier/step\n%s\n' "$tmp/home-gh/.local/bin" | diff - "$tmp/github-path" || return 1
  ! grep -q "export PATH\|not on your PATH" "$tmp/out" || { cat "$tmp/out"; return 1; }
  install_sh "$tmp/home-gh" GITHUB_PATH="$tmp/github-path" PATH="$tmp/home-gh/.local/bin:/usr/bin:/bin" \
    --base-url "$base/good" || { cat "$tmp/err"; return 1; }
  printf '/earlier/step\n%s\n' "$tmp/home-gh/.local/bin" | diff - "$tmp/github-path"
}
check "GITHUB_PATH: the bin folder appended to it once, no advice" github_path

# The release's signing step (scripts/release/sign.sh), which signed_release signs with: key, then
# what it says. None: unsigned, said so; an encrypted key fails at once, not waiting for a
# password; a key other than the public one it is checked against fails.
cp "$other_key.sec" "$tmp/encrypted-key.sec"
printf 'password\npassword\n' | minisign -C -s "$tmp/encrypted-key.sec" >/dev/null 2>&1
signing=(
  "|0|SHA256SUMS is unsigned"
  "$tmp/encrypted-key.sec|1|could not sign with $tmp/encrypted-key.sec: is it unencrypted"
  "$other_key.sec|1|the key $other_key.sec is not the one of $release_public_key"
)
for case in "${signing[@]}"; do
  IFS='|' read -r key status message <<<"$case"
  signing_case() {
    local folder=$tmp/signing/$RANDOM actual=0
    mkdir -p "$folder"
    cp "$dist/SHA256SUMS" "$folder/"
    KESTROVAN_SIGNING_KEY=$key timeout 20 bash "$repo/scripts/release/sign.sh" "$folder" "$version" \
      "$release_public_key" </dev/null 2>"$tmp/sign.err" || actual=$?
    [ "$actual" -eq "$status" ] && grep -q "$message" "$tmp/sign.err" || { echo "exit $actual"; cat "$tmp/sign.err"; return 1; }
    [ ! -e "$folder/SHA256SUMS.minisig" ] || { echo "a signature was written"; return 1; }
  }
  check "the signing step, key ${key:-unset}: exit $status" signing_case
done
finish
