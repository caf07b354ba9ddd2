#!/usr/bin/env bash
# Records the informational lines the machine's libcurl writes (through the curl program, with
# -v, and the HTTP/2 trace the tool turns on where libcurl has it) for the cases the resend rules
# read, into libcurl-VERSION-CASE.txt beside this script. Run it once per libcurl version the
# rules are checked against; the unit table in info_events_test.cpp reads the files.
# Needs node with the stand-in's packages installed, and curl.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
version=$(curl --version | sed -n '1s/^curl [^ ]* (.*) libcurl\/\([0-9.]*\).*/\1/p')
state=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$state"
}
trap cleanup EXIT

head -c 40000 /dev/zero | tr '\0' a >"$state/body"
trace=()
curl --help all | grep -q -- '--trace-config' && trace=(--trace-config http/2)

# record CASE STAND-IN-FLAGS... -- REQUESTS: each request is a POST of the 40 KB body to the
# stand-in's HTTPS port, one after another on one connection where the server allows it.
record() {
  local name=$1
  shift
  local flags=()
  while [ "$1" != -- ]; do flags+=("$1"); shift; done
  shift
  local requests=$1
  mkdir -p "$state/$name"
  node "$root/tools/stand-in/server.js" --state-dir "$state/$name" --http-port 0 --https-port 0 "${flags[@]}" \
    >"$state/$name/listening" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$state/$name/listening" ] && break; sleep 0.1; done
  local port ca
  port=$(sed -n 's/.*"https_port":\([0-9]*\).*/\1/p' "$state/$name/listening")
  ca=$(sed -n 's/.*"ca_file":"\([^"]*\)".*/\1/p' "$state/$name/listening")
  local args=()
  for i in $(seq "$requests"); do
    ((i > 1)) && args+=(--next)
    args+=(--http2 --cacert "$ca" --data-binary "@$state/body" "https://127.0.0.1:$port/v1/orgs/o/apps/a/replay-assets/")
  done
  # Informational lines only: curl marks them "* "; the port numbers vary from run to run. The
  # TLS handshake's own lines ("TLSv1.3 (OUT), ...") tell nothing of streams and are left out.
  NO_PROXY='*' curl -sS -o /dev/null -v "${trace[@]}" "${args[@]}" 2>&1 |
    sed -n 's/^\* //p' | sed -e '/^TLSv1\.[0-9] (\(IN\|OUT\)), /d' -e "s/$port/PORT/g" -e "s|$state|STATE|g" \
    >"$here/libcurl-$version-$name.txt" || true
}

record refused --refuse-every 2 -- 2
record goaway --goaway-after 1 -- 3
echo "recorded libcurl $version"
