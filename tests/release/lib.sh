# shellcheck shell=bash
# Shared by the release tests (sourced): a scratch folder removed on exit with every server the
# test started, the stand-in service, a static file server, and one "NAME: ok" or
# "NAME: FAILED: why" line per check. Sourced with the test's name in $test_name; every server
# listens on 127.0.0.1 only.
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tmp=$(mktemp -d)
servers=()
cleanup() {
  local pid
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

passes=0
failures=0
ok() {
  echo "$test_name: $1: ok"
  passes=$((passes + 1))
}
failed() {
  echo "$test_name: $1: FAILED: $2"
  failures=$((failures + 1))
}
# check NAME COMMAND...: runs COMMAND; its status decides, its output is shown on failure.
check() {
  local name=$1 output
  shift
  if output=$("$@" 2>&1); then ok "$name"; else failed "$name" "$(printf '%s\n' "$output" | tail -n 20)"; fi
}

# Waits up to 10 s for FILE to hold a line, then prints its first line.
first_line_of() {
  local _
  for _ in $(seq 100); do [ -s "$1" ] && break; sleep 0.1; done
  head -n 1 "$1"
}

# Starts the stand-in service; sets stand_in_http (plain HTTP base URL, where /__control/ is),
# stand_in_https (the upload endpoint's base URL) and stand_in_ca (its CA's file).
start_stand_in() {
  local state=$tmp/stand-in line
  mkdir -p "$state"
  node "$repo/tools/stand-in/server.js" --state-dir "$state" >"$state/listening" 2>"$state/stderr" &
  servers+=($!)
  line=$(first_line_of "$state/listening")
  stand_in_http=http://127.0.0.1:$(sed -n 's/.*"http_port":\([0-9]*\).*/\1/p' <<<"$line")
  stand_in_https=https://127.0.0.1:$(sed -n 's/.*"https_port":\([0-9]*\).*/\1/p' <<<"$line")/
  stand_in_ca=$(sed -n 's/.*"ca_file":"\([^"]*\)".*/\1/p' <<<"$line")
  [ -n "$stand_in_ca" ] || { echo "$test_name: the stand-in did not start: $(cat "$state/stderr")" >&2; exit 1; }
}

# Serves DIR's files over plain HTTP; sets served_url, their base URL. Not to be called in a
# command substitution, whose subshell would keep the server's process id from cleanup.
serve_folder() {
  local log=$tmp/file-server.$RANDOM
  python3 -u -m http.server --bind 127.0.0.1 --directory "$1" 0 >"$log" 2>/dev/null &
  servers+=($!)
  served_url=http://127.0.0.1:$(first_line_of "$log" | sed -n 's/.* port \([0-9]*\) .*/\1/p')
}

# The fonts to upload: the four samples without the text file beside them.
sample_fonts() {
  mkdir -p "$1"
  find "$repo/samples/fonts" -type f \( -name '*.ttf' -o -name '*.otf' -o -name '*.woff' -o -name '*.woff2' \) \
    -exec cp {} "$1/" \;
}

# Lines of stdout with their times left out, for comparing two runs of an upload.
without_times() { sed 's/"time":"[^"]*"/"time":"…"/' "$1"; }

# The tally line, last; exits non-zero when a check failed.
finish() {
  echo "$test_name: $passes passed, $failures failed"
  [ "$failures" -eq 0 ]
  exit
}

# Signs a copy of the release folder DIR as its maintainer would, through release.sh's signing
# step, with a throw-away minisign key made once per test: sets signed_dist (the copy, with
# SHA256SUMS.minisig) and release_public_key (the key's public file, for install.sh's
# KESTROVAN_CLI_PUBLIC_KEY or --public-key).
signed_release() {
  local key=$tmp/throw-away-key version
  signed_dist=$tmp/signed-dist
  release_public_key=$key.pub
  rm -rf "$signed_dist"
  cp -a "$1" "$signed_dist"
  [ -f "$key.sec" ] || minisign -G -W -p "$key.pub" -s "$key.sec" >/dev/null
  version=$(cd "$1" && ls kestrovan-cli-*-linux-x86_64.tar.gz)
  version=${version#kestrovan-cli-}
  KESTROVAN_SIGNING_KEY=$key.sec bash "$repo/scripts/release/sign.sh" "$signed_dist" "${version%-linux-x86_64.tar.gz}" \
    "$key.pub" 2>"$tmp/signing.log" || cat "$tmp/signing.log" >&2
}
