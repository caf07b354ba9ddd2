#!/usr/bin/env bash
# Builds kestrovan-cli and uploads the sample fonts to the local stand-in service, which
# listens on 127.0.0.1 only (HTTPS with HTTP/2, under a throw-away test CA), then stops it.
# Exits with the tool's own exit status. On every way out (success, failure, Ctrl-C) the
# service is stopped and its state directory, test CA key included, is removed.
set -euo pipefail
cd "$(dirname "$0")/.."

state=
stand_in=
cleanup() {
  if [ -n "$stand_in" ]; then
    kill "$stand_in" 2>/dev/null || true
    wait "$stand_in" 2>/dev/null || true
  fi
  if [ -n "$state" ]; then rm -rf "$state"; fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# One line per step on stderr, so that a first run, which spends minutes installing and
# building, does not look stuck. The estimates are for a fresh two-core machine.
step() { echo "[$1/4] $2" >&2; }

step 1 "installing what is missing (Debian packages; up to 3 minutes the first time)"
bash scripts/install-deps.sh build
step 2 "installing the stand-in service's npm packages (seconds)"
npm ci --prefix tools/stand-in --no-audit --no-fund --loglevel=error >/dev/null
step 3 "building kestrovan-cli (about 2 minutes the first time, seconds after)"
# KESTROVAN_BUILD_DIR lets the test command reuse a Release build it has already made.
build=${KESTROVAN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target kestrovan-cli >/dev/null
step 4 "starting the stand-in service and uploading samples/fonts"

state=$(mktemp -d)
node tools/stand-in/server.js --state-dir "$state" --http-port 0 --https-port 0 >"$state/listening" &
stand_in=$!
for _ in $(seq 100); do [ -s "$state/listening" ] && break; sleep 0.1; done
https_port=$(sed -n 's/.*"https_port":\([0-9]*\).*/\1/p' "$state/listening")
ca_file=$(sed -n 's/.*"ca_file":"\([^"]*\)".*/\1/p' "$state/listening")
[ -n "$https_port" ] || { echo "the stand-in service did not start" >&2; exit 1; }

echo "+ kestrovan-cli asset_upload samples/fonts   (service: https://127.0.0.1:$https_port/)" >&2
status=0
SSL_CERT_FILE="$ca_file" NO_PROXY=127.0.0.1 \
  KESTROVAN_API_KEY=demo-org:demo-app:demo-secret \
  KESTROVAN_API_HOST="https://127.0.0.1:$https_port/" \
  "$build/src/kestrovan-cli" asset_upload samples/fonts || status=$?
echo "+ exit status $status" >&2
exit "$status"
