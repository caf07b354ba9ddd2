#!/usr/bin/env bash
# The npm packages of a release folder (scripts/release.sh), installed as a user would, from the
# tarballs and with no registry (--offline, an empty cache): `npx kestrovan-cli` must behave as
# the program itself: the same standard output, the same exit status (1; 143 and 130 when the
# launcher is sent SIGTERM or SIGINT while an upload is held by the service), no program left
# running and no upload after a supervisor's SIGTERM to npm or a SIGKILL to the job's process
# group, and, without the platform's package, a message that names the platforms there are and
# the way from source. The manifests name the project (as npm publish --provenance needs), each
# package has a README, and a global install links the manual page. A damaged platform program
# (not the size and SHA-256 its package records, or one that cannot start) is named for
# reinstalling, never run.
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

# The manifests as packed: FIELD (a dotted path) and the value it must have, per tarball.
manifest_field() {
  tar -xzOf "$1" package/package.json | node -e '
    let value = JSON.parse(require("node:fs").readFileSync(0, "utf8"));
    for (const key of process.argv[1].split(".")) value = value?.[key];
    process.stdout.write(value === undefined ? "(none)" : String(value));' "$2"
}
manifests_name_the_project() {
  local tarball field want got wrong=0 project_url=https://github.com/kestrovan/kestrovan-cli
  while read -r tarball field want; do
    got=$(manifest_field "${!tarball}" "$field")
    [ "$got" = "$want" ] || { echo "$(basename "${!tarball}") $field: $got, not $want"; wrong=1; }
  done <<EOF
launcher_tarball repository.type git
launcher_tarball repository.url git+$project_url.git
launcher_tarball homepage $project_url#readme
launcher_tarball bugs.url $project_url/issues
launcher_tarball license Apache-2.0
launcher_tarball man.0 ./man/kestrovan-cli.1.gz
platform_tarball repository.type git
platform_tarball repository.url git+$project_url.git
platform_tarball repository.directory packaging/npm/linux-x64
platform_tarball homepage $project_url#readme
platform_tarball bugs.url $project_url/issues
platform_tarball license Apache-2.0
EOF
  return "$wrong"
}
check "the manifests: repository, homepage, bugs, license and man" manifests_name_the_project

readmes_packed() {
  local tarball
  for tarball in "$launcher_tarball" "$platform_tarball"; do
    tar -tzf "$tarball" | grep -x package/README.md >/dev/null || { echo "no README.md in $(basename "$tarball")"; return 1; }
  done
}
check "a README in each package" readmes_packed

# A global install (here under a prefix of its own) links the page "man" names where man looks.
global_man_page() {
  npm install --global --prefix "$tmp/global" --offline --omit=optional --loglevel=error "$launcher_tarball" ||
    return 1
  tar -xzf "$dist"/kestrovan-cli-*-linux-x86_64.tar.gz -C "$tmp/program" --strip-components=4 --wildcards \
    '*/share/man/man1/kestrovan-cli.1.gz'
  cmp "$tmp/global/share/man/man1/kestrovan-cli.1.gz" "$tmp/program/kestrovan-cli.1.gz"
}
check "a global install: the archive's manual page in PREFIX/share/man/man1" global_man_page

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

# The job stopped mid-run as a supervisor stops it (SIGTERM to npm, the process it started), as
# a shell kills a job (SIGKILL to its process group) or as a terminal's Ctrl-C does (SIGINT to
# the group): no program is left running, the service sees no upload after the kill, and a stop
# signal is one stop (the program says it stopped, rather than ending at once on a second). Twenty fonts, one at a time, each answer held 3 s: the
# kill comes while the first is held, and a program left running sends the next 3 s after it.
slow_fonts=$tmp/slow-fonts
mkdir -p "$slow_fonts"
for i in $(seq 20); do cp "$fonts/dejavu-sans-sample.ttf" "$slow_fonts/font-$i.ttf"; done
held_answer=$(printf '{"status":201,"delay_ms":3000,"body":"%s"}' \
  "$(printf '{"cached_asset_url":"%sassets/held"}' "$stand_in_https" | base64 -w 0)")
held_answers="[$(for _ in $(seq 20); do printf '%s,' "$held_answer"; done | sed 's/,$//')]"
uploads_since() {
  curl -fsS "$stand_in_http/__control/requests" |
    node -e 'const seen = JSON.parse(require("node:fs").readFileSync(0, "utf8"));
      console.log(seen.filter((r) => r.received_ms >= Number(process.argv[1])).length);' "$1"
}
running() { ps -o stat= -p "$1" | grep -qv '^Z'; }
killed_mid_run() {
  local signal=$1 target=$2 says=$3 job program killed_ms after _
  curl -fsS -o /dev/null -X POST "$stand_in_http/__control/reset" &&
    curl -fsS -o /dev/null "$stand_in_http/__control/script" -d "$held_answers" || return 1
  # A job of its own, as a shell with job control starts it: npm leads its process group.
  setsid npx --offline kestrovan-cli asset_upload "$slow_fonts" </dev/null >/dev/null 2>"$tmp/killed.err" &
  job=$!
  for _ in $(seq 200); do
    [ "$(uploads_since 0)" -ge 1 ] && break
    sleep 0.05
  done
  program=$(pgrep -f "linux-x64/bin/kestrovan-cli asset_upload $slow_fonts")
  if [ -z "$program" ] || [ "$(uploads_since 0)" -lt 1 ]; then
    kill -KILL -- -"$job"
    echo "no upload under way"
    return 1
  fi
  case $target in
    npm) kill -s "$signal" "$job" ;;
    group) kill -s "$signal" -- -"$job" ;;
  esac
  killed_ms=$(date +%s%3N)
  for _ in $(seq 50); do
    kill -0 "$job" 2>/dev/null || running "$program" || break
    sleep 0.1
  done
  # Longer than one held answer: time for a program left running to send another upload.
  sleep 4
  after=$(uploads_since "$killed_ms")
  if running "$program"; then
    kill -KILL "$program"
    echo "the program ($program) was still running; $after uploads arrived after the kill"
    return 1
  fi
  wait "$job"
  [ "$after" -eq 0 ] || { echo "$after uploads arrived after the kill"; return 1; }
  [ "$says" = - ] || grep -q "^Error: $says;" "$tmp/killed.err" || { cat "$tmp/killed.err"; return 1; }
}
while read -r signal target says name; do
  check "$name: no program left, no upload after it" killed_mid_run "$signal" "$target" "${says//_/ }"
done <<'EOF'
TERM npm     stopped_by_SIGTERM  SIGTERM to npm exec, as a supervisor stops it
KILL group   -                   SIGKILL to the job's process group
INT  group   stopped_by_SIGINT   SIGINT to the job's process group, as Ctrl-C sends it
EOF

# The platform's program damaged after its install: cut short, one byte changed (its size
# kept), no longer executable. The launcher names the package to reinstall instead of crashing.
installed=$project/node_modules/@kestrovan-cli/linux-x64/bin/kestrovan-cli
cp -p "$installed" "$tmp/intact"
while read -r damage how; do
  damaged_case() {
    local status=0
    eval "$how"
    npx_cli version >"$tmp/damaged.out" 2>"$tmp/damaged.err" || status=$?
    cp -p "$tmp/intact" "$installed"
    [ "$status" -eq 1 ] && [ ! -s "$tmp/damaged.out" ] &&
      grep -q 'the package @kestrovan-cli/linux-x64 is damaged: reinstall it' "$tmp/damaged.err" ||
      { echo "exit status $status"; cat "$tmp/damaged.out" "$tmp/damaged.err"; return 1; }
  }
  check "a damaged program (${damage//_/ }): exit status 1, the package to reinstall" damaged_case
done <<'EOF'
cut_short         truncate -s 65536 "$installed"
one_byte_changed  printf X | dd of="$installed" bs=1 seek=4096 conv=notrunc status=none
not_executable    chmod 644 "$installed"
EOF
npx_cli version >"$tmp/npx.out" 2>&1
check "the program restored: runs again" cmp "$tmp/npx.out" "$tmp/program.out"

# Without the platform's package (npm told to leave out optional dependencies).
bare=$tmp/bare
empty_project "$bare"
(cd "$bare" && npm install --offline --omit=optional --loglevel=error "$launcher_tarball") >/dev/null 2>&1
(cd "$bare" && npx --offline kestrovan-cli version) >"$tmp/bare.out" 2>"$tmp/bare.err"
bare_status=$?
explains() {
  [ "$bare_status" -eq 1 ] || { echo "exit status $bare_status"; return 1; }
  grep -q 'Prebuilt programs exist for: linux-x64, linux-arm64\.' "$tmp/bare.err" && grep -q 'build it from source' "$tmp/bare.err" && [ ! -s "$tmp/bare.out" ] ||
    { cat "$tmp/bare.err"; return 1; }
}
check "no package for this platform: exit status 1, the platforms and the way from source" explains
finish
