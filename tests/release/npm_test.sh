#!/usr/bin/env bash
# The npm packages of a release folder (scripts/release.sh), installed as a user would, from the
# tarballs and with no registry (--offline, an empty cache): `npx kestrovan-cli` must behave as
# the program itself: the same standard output, the same exit status (1; 143 and 130 when the
# launcher is sent SIGTERM or SIGINT while an upload is held by the service), and, without the
# platform's package, a message that names the platforms there are and the way from source.
# Usage: tests/release/npm_test.sh DIST
test_name=npm
source "$(dirname "$0")/lib.sh"
dist=$(cd "$1" && pwd)
launcher_tarball=$(ls "$dist"/kestrovan-cli-[0-9]*.tgz)
platform_tarball=$(ls "$dist"/kestrovan-cli-linux-x64-*.tgz)
mkdir -p "$tmp/program"
tar -xzf "$dist"/kestrovan-cli-*-linux-x86_64.tar.gz -C "$tmp/program" --strip-components=2 --wildcards '*/bin/kestrovan-cli'
program=$tmp/program/kestrovan-cli

export npm_config_cache=$tmp/npm-cache npm_config_update_notifier=false npm_config_audit=false npm_config_fund=false
project=$tmp/project
empty_project() {
  mkdir -p "$1"
  echo '{"name":"project","version":"1.0.0","private":true}' >"$1/package.json"
}
empty_project "$project"
if ! (cd "$project" && npm install --offline --loglevel=error "$launcher_tarball" "$platform_tarball") >"$tmp/install.log" 2>&1; then
  failed "install from the tarballs, offline" "$(cat "$tmp/install.log")"
  finish
fi
ok "install from the tarballs, offline"

cd "$project" || exit 1
npx_cli() { npx --offline kestrovan-cli "$@"; }

# Byte for byte the program's output.
npx_cli version >"$tmp/npx.out" 2>&1
"$program" version >"$tmp/program.out" 2>&1
check "version, byte for byte" cmp "$tmp/npx.out" "$tmp/program.out"

start_stand_in
fonts=$tmp/fonts
sample_fonts "$fonts"
export SSL_CERT_FILE=$stand_in_ca KESTROVAN_API_KEY=npm-org:npm-app:secret KESTROVAN_API_HOST=$stand_in_https NO_PROXY=127.0.0.1
npx_cli asset_upload "$fonts" >"$tmp/npx-upload.out" 2>"$tmp/npx-upload.err"
npx_status=$?
"$program" asset_upload "$fonts" >"$tmp/program-upload.out" 2>/dev/null
same_upload() {
  [ "$npx_status" -eq 0 ] || { echo "exit status $npx_status: $(cat "$tmp/npx-upload.err")"; return 1; }
  [ "$(grep -c '"Cached Asset URL"' "$tmp/npx-upload.out")" -eq 4 ] || { cat "$tmp/npx-upload.out"; return 1; }
  diff <(without_times "$tmp/npx-upload.out") <(without_times "$tmp/program-upload.out")
}
check "an upload: the program's output but for the times" same_upload

# A run that fails: the status and both streams are the program's.
npx_cli asset_upload "$tmp/program/kestrovan-cli" >"$tmp/npx-fail.out" 2>"$tmp/npx-fail.err"
npx_status=$?
"$program" asset_upload "$tmp/program/kestrovan-cli" >"$tmp/program-fail.out" 2>"$tmp/program-fail.err"
same_failure() {
  [ "$npx_status" -eq 1 ] || { echo "exit status $npx_status, not 1"; return 1; }
  diff <(without_times "$tmp/npx-fail.out") <(without_times "$tmp/program-fail.out") &&
    diff "$tmp/npx-fail.err" "$tmp/program-fail.err"
}
check "exit status 1 and the error text" same_failure

# SIGNAL to the launcher while the service holds the only upload's answer: the program is told,
# ends as it does on that signal, and npx ends with its status.
stopped_by() {
  local signal=$1 want=$2 launcher status _
  curl -fsS -o /dev/null -X POST "$stand_in_http/__control/reset" &&
    curl -fsS -o /dev/null "$stand_in_http/__control/script" -d '[{"status":201,"delay_ms":30000}]' || return 1
  mkdir -p "$tmp/one-$signal"
  cp "$fonts/dejavu-sans-sample.ttf" "$tmp/one-$signal/"
  timeout 60 npx --offline kestrovan-cli asset_upload "$tmp/one-$signal" >/dev/null 2>&1 &
  local npx_pid=$!
  for _ in $(seq 200); do
    curl -fsS "$stand_in_http/__control/requests" | grep -q body_sha256 && break
    sleep 0.05
  done
  launcher=$(pgrep -f "node_modules/.bin/kestrovan-cli asset_upload $tmp/one-$signal" ||
             pgrep -f "kestrovan-cli.js asset_upload $tmp/one-$signal")
  [ -n "$launcher" ] || { echo "no launcher process found"; kill "$npx_pid"; return 1; }
  kill -s "$signal" "$launcher"
  wait "$npx_pid"
  status=$?
  [ "$status" -eq "$want" ] || { echo "exit status $status, not $want"; return 1; }
}
check "SIGTERM to the launcher during a held upload: exit status 143" stopped_by TERM 143
check "SIGINT to the launcher during a held upload: exit status 130" stopped_by INT 130

# Without the platform's package (npm told to leave out optional dependencies).
bare=$tmp/bare
empty_project "$bare"
(cd "$bare" && npm install --offline --omit=optional --loglevel=error "$launcher_tarball") >/dev/null 2>&1
(cd "$bare" && npx --offline kestrovan-cli version) >"$tmp/bare.out" 2>"$tmp/bare.err"
bare_status=$?
explains() {
  [ "$bare_status" -eq 1 ] || { echo "exit status $bare_status"; return 1; }
  grep -q 'Prebuilt programs exist for: linux-x64\.' "$tmp/bare.err" && grep -q 'build it from source' "$tmp/bare.err" && [ ! -s "$tmp/bare.out" ] ||
    { cat "$tmp/bare.err"; return 1; }
}
check "no package for this platform: exit status 1, the platforms and the way from source" explains
finish
