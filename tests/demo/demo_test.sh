#!/usr/bin/env bash
# Runs scripts/demo.sh as a newcomer would and checks what it promises: exit status 0, the four
# sample fonts uploaded, and nothing left behind (no temporary directory, no stand-in process).
# Prints "demo: ok" or "demo: FAILED: why"; exits non-zero on failure.
set -uo pipefail
cd "$(dirname "$0")/../.."

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/tmp"
fail() {
  echo "demo: FAILED: $1"
  sed 's/^/  | /' "$tmp/out" "$tmp/err" | tail -n 40
  exit 1
}

# The demo's temporary files go to a directory of this test's, so any left there are seen.
TMPDIR="$tmp/tmp" timeout 600 bash scripts/demo.sh >"$tmp/out" 2>"$tmp/err"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
uploaded=$(grep -c '"message":"Cached Asset URL"' "$tmp/out")
[ "$uploaded" -eq 4 ] || fail "$uploaded \"Cached Asset URL\" lines, not 4"
steps=$(grep -c '^\[[1-4]/4\] ' "$tmp/err")
[ "$steps" -eq 4 ] || fail "$steps progress lines on stderr, not 4"
left=$(find "$tmp/tmp" -mindepth 1 -print -quit)
[ -z "$left" ] || fail "left behind: $left"
if pgrep -f -- "$tmp/tmp" >/dev/null; then fail "a process still runs: $(pgrep -a -f -- "$tmp/tmp")"; fi
echo "demo: ok"
