#!/usr/bin/env bash
# Runs the shell steps of docs/ci.md as written, read from the document itself so that the two
# cannot drift, and checks that each job fails loudly where a CI job goes wrong: each GitHub
# Actions job's `run:` lines each in a shell of its own as the runner runs them by default
# (bash -e, no pipefail; $GITHUB_PATH read between steps), each GitLab CI job's `script:` lines in
# one shell under errexit, without pipefail (the runner has none where the image's shell is sh),
# announced as the runner announces them ("$ LINE"). Every job runs once per case:
#   good            public/fonts holds the samples: exits 0 with the 4 fonts' URLs
#   unreleased      the job's version is one not released: fails at its install line, saying so
#   missing-folder  public/fonts does not exist (renamed): fails at the upload, naming it
#   no-fonts        public/fonts holds no font: fails at the upload, saying so
# Every run starts from an empty home and npm prefix, with the key in KESTROVAN_API_KEY; the
# service is the stand-in, npm's registry a folder of package documents and the release's
# tarballs, and the releases site the release folder (signed with a throw-away key and that key
# handed to install.sh where minisign is installed), all served on 127.0.0.1. A job's
# `sudo apt-get` lines are not run: the test machine's packages stand in for them.
# Usage: tests/release/ci_doc_test.sh DIST
test_name=ci.md
source "$(dirname "$0")/lib.sh"
dist=$(cd "$1" && pwd)
doc=$repo/docs/ci.md
version=$(sed -n 's/^version=//p' "$repo/install.sh")
unreleased=99.0.0

# The jobs, one file each ($tmp/jobs/N.github or N.gitlab), one command a line; each job's YAML
# as written ($tmp/blocks/N) and the version it pins ($tmp/versions/N).
mkdir -p "$tmp/jobs" "$tmp/blocks" "$tmp/versions"
awk -v dir="$tmp" '
  /^```yaml$/ { block++; in_yaml = 1; next }
  /^```/ { in_yaml = 0; in_script = 0; next }
  in_yaml { print > (dir "/blocks/" block) }
  in_yaml && /^ *KESTROVAN_CLI_VERSION: / { sub(/^ *KESTROVAN_CLI_VERSION: */, ""); print > (dir "/versions/" block); next }
  in_yaml && /^ *(- )?run: / { sub(/^ *(- )?run: /, ""); print > (dir "/jobs/" block ".github"); next }
  in_yaml && /^ *script:$/ { in_script = 1; next }
  in_script && /^ +- / { sub(/^ +- /, ""); print > (dir "/jobs/" block ".gitlab"); next }
  { in_script = 0 }
' "$doc"
jobs=$(ls "$tmp/jobs")
two_of_each() { [ "$(grep -c github <<<"$jobs")" -eq 2 ] && [ "$(grep -c gitlab <<<"$jobs")" -eq 2 ] || { echo "$jobs"; return 1; }; }
check "two GitHub Actions and two GitLab CI jobs in the document" two_of_each

# version_once N: job N's YAML names the release's version once, as its KESTROVAN_CLI_VERSION.
version_once() {
  local times
  times=$(grep -oF "$version" "$tmp/blocks/$1" | wc -l)
  [ "$times" -eq 1 ] && [ "$(cat "$tmp/versions/$1" 2>/dev/null)" = "$version" ] ||
    { echo "$version written $times times, KESTROVAN_CLI_VERSION: $(cat "$tmp/versions/$1" 2>/dev/null)"; return 1; }
}

# The releases site: BASE/vVERSION/ holds the release folder's files.
releases=$dist
public_key=()
if command -v minisign >/dev/null 2>&1; then
  signed_release "$dist"
  releases=$signed_dist
  public_key=(KESTROVAN_CLI_PUBLIC_KEY="$release_public_key")
fi
mkdir -p "$tmp/site/releases"
ln -s "$releases" "$tmp/site/releases/v$version"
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
# run_job JOB CASE DIR: runs JOB's lines for CASE in DIR (a fresh home and workspace); leaves the
# exit status in DIR/status, the line that failed in DIR/failed (empty when none did), what that
# line wrote to stderr in DIR/err, and the job's stdout in DIR/out.
run_job() {
  local job=$1 case=$2 dir=$3 number job_version status=0 line added
  number=$(basename "$job" | cut -d. -f1)
  job_version=$(cat "$tmp/versions/$number" 2>/dev/null)
  mkdir -p "$dir/home" "$dir/workspace/public"
  case $case in
    unreleased)
      sed "s/${version//./\\.}/$unreleased/g" "$job" >"$dir/lines"
      job_version=${job_version:+$unreleased}
      ;;
    *) cp "$job" "$dir/lines" ;;
  esac
  case $case in
    good | unreleased) sample_fonts "$dir/workspace/public/fonts" ;;
    no-fonts) mkdir "$dir/workspace/public/fonts" && echo "not a font" >"$dir/workspace/public/fonts/notes.txt" ;;
    missing-folder) mkdir "$dir/workspace/public/typefaces" ;;
  esac
  cd "$dir/workspace" || return 1
  local path=$dir/npm-global/bin:/usr/local/bin:/usr/bin:/bin
  local environment=(HOME="$dir/home" KESTROVAN_API_KEY=ci-org:ci-app:ci-secret KESTROVAN_API_HOST="$stand_in_https"
    SSL_CERT_FILE="$stand_in_ca" NO_PROXY=127.0.0.1 KESTROVAN_CLI_BASE_URL="$base/releases"
    KESTROVAN_CLI_VERSION="$job_version" "${public_key[@]}"
    npm_config_registry="$base/registry/" npm_config_prefix="$dir/npm-global"
    npm_config_cache="$dir/npm-cache" npm_config_update_notifier=false npm_config_audit=false
    npm_config_fund=false GITHUB_PATH="$dir/github-path")
  : >"$dir/failed"
  : >"$dir/err"
  if [[ $job == *.github ]]; then
    : >"$dir/github-path"
    while IFS= read -r line; do
      [[ $line == "sudo apt-get "* ]] && continue
      while IFS= read -r added; do path=$added:$path; done <"$dir/github-path"
      : >"$dir/github-path"
      env -i "${environment[@]}" PATH="$path" timeout 120 bash --noprofile --norc -e -c "$line" \
        </dev/null >>"$dir/out" 2>"$dir/err" || { status=$?; printf '%s\n' "$line" >"$dir/failed"; break; }
    done <"$dir/lines"
  else
    while IFS= read -r line; do printf 'echo %q >&2\n%s\n' "\$ $line" "$line"; done <"$dir/lines" >"$dir/script"
    env -i "${environment[@]}" PATH="$path" timeout 120 bash --noprofile --norc -e "$dir/script" \
      </dev/null >"$dir/out" 2>"$dir/job-err" || status=$?
    if [ "$status" -ne 0 ]; then
      grep '^\$ ' "$dir/job-err" | tail -n 1 | cut -c 3- >"$dir/failed"
      awk '/^\$ / { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' "$dir/job-err" >"$dir/err"
    fi
  fi
  echo "$status" >"$dir/status"
}

# job_case JOB CASE: runs JOB for CASE and checks where and how it ended.
job_case() {
  local job=$1 case=$2 dir status failed
  dir=$tmp/runs/$(basename "$job").$case
  run_job "$job" "$case" "$dir"
  status=$(cat "$dir/status")
  failed=$(cat "$dir/failed")
  case $case in
    good) [ "$status" -eq 0 ] && [ "$(grep -c '"Cached Asset URL"' "$dir/out")" -eq 4 ] ;;
    unreleased) [ "$status" -ne 0 ] && [[ $failed == *"npm install"* || $failed == *install.sh* ]] &&
                  grep -qE "$unreleased|404" "$dir/err" ;;
    missing-folder) [ "$status" -ne 0 ] && [[ $failed == *asset_upload* ]] &&
                      grep -q '"public/fonts" does not exist' "$dir/err" ;;
    no-fonts) [ "$status" -ne 0 ] && [[ $failed == *asset_upload* ]] &&
                grep -q 'no font file found in "public/fonts"' "$dir/err" ;;
  esac || {
    echo "exit status $status, failed at: ${failed:-no line}"
    cat "$dir/lines" "$dir/out" "$dir/err"
    return 1
  }
}

declare -A expected=([good]="4 fonts uploaded" [unreleased]="fails at the install line, saying so"
  [missing-folder]="fails at the upload, naming the folder" [no-fonts]="fails at the upload, saying so")
for job in "$tmp"/jobs/*; do
  number=$(basename "$job" | cut -d. -f1)
  case $job in
    *.github) what="GitHub Actions job $number" ;;
    *) what="GitLab CI job $number" ;;
  esac
  what="$what ($(grep -o 'npm install\|install.sh' "$job" | head -n 1))"
  check "$what: the version written once, as KESTROVAN_CLI_VERSION" version_once "$number"
  for case in good unreleased missing-folder no-fonts; do
    check "$what, $case: ${expected[$case]}" job_case "$job" "$case"
  done
done
finish
