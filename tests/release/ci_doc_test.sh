#!/usr/bin/env bash
# Runs the shell steps of docs/ci.md as written, read from the document itself so that the two
# cannot drift: each GitHub Actions job's `run:` lines, each in a shell of its own as the runner
# does (bash -eo pipefail, $GITHUB_PATH read between steps), and each GitLab CI job's `script:`
# lines in one shell. Every job starts from an empty home and npm prefix, with the key in
# KESTROVAN_API_KEY; the service is the stand-in, npm's registry a folder of package documents
# and the release's tarballs, and the releases site the release folder, all served on 127.0.0.1.
# Usage: tests/release/ci_doc_test.sh DIST
test_name=ci.md
source "$(dirname "$0")/lib.sh"
dist=$(cd "$1" && pwd)
doc=$repo/docs/ci.md
version=$(sed -n 's/^version=//p' "$repo/install.sh")

# The jobs, one file each ($tmp/jobs/N.github or N.gitlab), one command a line.
mkdir -p "$tmp/jobs"
awk -v dir="$tmp/jobs" '
  /^```yaml$/ { block++; in_yaml = 1; next }
  /^```/ { in_yaml = 0; in_script = 0; next }
  in_yaml && /^ *(- )?run: / { sub(/^ *(- )?run: /, ""); print > (dir "/" block ".github"); next }
  in_yaml && /^ *script:$/ { in_script = 1; next }
  in_script && /^ +- / { sub(/^ +- /, ""); print > (dir "/" block ".gitlab"); next }
  { in_script = 0 }
' "$doc"
jobs=$(ls "$tmp/jobs")
two_of_each() { [ "$(grep -c github <<<"$jobs")" -eq 2 ] && [ "$(grep -c gitlab <<<"$jobs")" -eq 2 ] || { echo "$jobs"; return 1; }; }
check "two GitHub Actions and two GitLab CI jobs in the document" two_of_each

# The releases site: BASE/vVERSION/ holds the release folder's files.
mkdir -p "$tmp/site/releases"
ln -s "$dist" "$tmp/site/releases/v$version"
# npm's registry: one package document a package, naming its tarball on this site.
mkdir -p "$tmp/site/registry/tarballs"
cp "$dist"/kestrovan-cli-*.tgz "$tmp/site/registry/tarballs/"
serve_folder "$tmp/site"
base=$served_url
for tarball in "$tmp"/site/registry/tarballs/*.tgz; do
  tar -xOzf "$tarball" package/package.json | node -e '
    const fs = require("node:fs");
    const crypto = require("node:crypto");
    const [tarball, url, root] = process.argv.slice(1);
    const manifest = JSON.parse(fs.readFileSync(0, "utf8"));
    const bytes = fs.readFileSync(tarball);
    manifest.dist = {
      tarball: url,
      integrity: `sha512-${crypto.createHash("sha512").update(bytes).digest("base64")}`,
      shasum: crypto.createHash("sha1").update(bytes).digest("hex"),
    };
    const document = { name: manifest.name, "dist-tags": { latest: manifest.version },
                       versions: { [manifest.version]: manifest } };
    fs.mkdirSync(`${root}/${manifest.name}`.replace(/\/[^/]*$/, ""), { recursive: true });
    fs.writeFileSync(`${root}/${manifest.name}`, JSON.stringify(document));
  ' "$tarball" "$base/registry/tarballs/$(basename "$tarball")" "$tmp/site/registry"
done

start_stand_in
# run_job FILE: runs one job's lines in a fresh workspace holding public/fonts.
run_job() {
  local job=$1 name home status=0 line
  name=$(basename "$job")
  home=$tmp/$name/home
  mkdir -p "$home" "$tmp/$name/workspace"
  sample_fonts "$tmp/$name/workspace/public/fonts"
  cd "$tmp/$name/workspace" || return 1
  local path=$tmp/$name/npm-global/bin:/usr/local/bin:/usr/bin:/bin
  local environment=(HOME="$home" KESTROVAN_API_KEY=ci-org:ci-app:ci-secret KESTROVAN_API_HOST="$stand_in_https"
    SSL_CERT_FILE="$stand_in_ca" NO_PROXY=127.0.0.1 KESTROVAN_CLI_BASE_URL="$base/releases"
    npm_config_registry="$base/registry/" npm_config_prefix="$tmp/$name/npm-global"
    npm_config_cache="$tmp/$name/npm-cache" npm_config_update_notifier=false npm_config_audit=false
    npm_config_fund=false GITHUB_PATH="$tmp/$name/github-path")
  if [[ $name == *.github ]]; then
    : >"$tmp/$name/github-path"
    while IFS= read -r line; do
      [ $status -eq 0 ] || break
      while IFS= read -r added; do path=$added:$path; done <"$tmp/$name/github-path"
      : >"$tmp/$name/github-path"
      env -i "${environment[@]}" PATH="$path" timeout 120 bash --noprofile --norc -eo pipefail -c "$line" || status=$?
    done <"$job" >"$tmp/$name/out" 2>"$tmp/$name/err"
  else
    env -i "${environment[@]}" PATH="$path" timeout 120 bash --noprofile --norc -eo pipefail "$job" \
      >"$tmp/$name/out" 2>"$tmp/$name/err" || status=$?
  fi
  [ "$status" -eq 0 ] && [ "$(grep -c '"Cached Asset URL"' "$tmp/$name/out")" -eq 4 ] ||
    { echo "exit status $status"; cat "$job" "$tmp/$name/out" "$tmp/$name/err"; return 1; }
}
for job in "$tmp"/jobs/*; do
  case $job in
    *.github) what="GitHub Actions job $(basename "$job" .github)" ;;
    *) what="GitLab CI job $(basename "$job" .gitlab)" ;;
  esac
  check "$what: $(grep -o 'npm install\|install.sh' "$job" | head -n 1), then 4 fonts uploaded" run_job "$job"
done
finish
