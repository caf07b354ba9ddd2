#!/usr/bin/env bash
# Signs a release folder's SHA256SUMS with minisign into SHA256SUMS.minisig, when
# KESTROVAN_SIGNING_KEY names an unencrypted minisign secret key file (docs/release.md); without
# it, says on stderr that the release is unsigned and changes nothing.
# Usage: scripts/release/sign.sh DIR VERSION [PUBLIC_KEY]
# The signature is checked at once against PUBLIC_KEY (default packaging/minisign.pub, the key
# install.sh trusts): a release signed with any other key would be refused by every install.
set -euo pipefail
dir=$1
version=$2
public_key=${3:-$(cd "$(dirname "$0")/../.." && pwd)/packaging/minisign.pub}
fail() { echo "release: $1" >&2; exit 1; }

if [ -z "${KESTROVAN_SIGNING_KEY:-}" ]; then
  echo "release: KESTROVAN_SIGNING_KEY is not set: SHA256SUMS is unsigned (no SHA256SUMS.minisig)" >&2
  exit 0
fi
command -v minisign >/dev/null || fail "minisign is not installed: scripts/install-deps.sh release installs it"
[ -r "$KESTROVAN_SIGNING_KEY" ] || fail "cannot read the secret key $KESTROVAN_SIGNING_KEY (KESTROVAN_SIGNING_KEY)"
# No terminal to ask on: an encrypted key fails here at once instead of waiting for its password.
# The trusted comment, shown by minisign -V, names the release.
minisign -S -s "$KESTROVAN_SIGNING_KEY" -m "$dir/SHA256SUMS" -x "$dir/SHA256SUMS.minisig" \
  -t "kestrovan-cli $version SHA256SUMS" </dev/null >/dev/null ||
  fail "minisign could not sign with $KESTROVAN_SIGNING_KEY: is it unencrypted (docs/release.md)?"
minisign -V -q -p "$public_key" -m "$dir/SHA256SUMS" -x "$dir/SHA256SUMS.minisig" ||
  { rm -f "$dir/SHA256SUMS.minisig"; fail "the key $KESTROVAN_SIGNING_KEY is not the one of $public_key"; }
echo "release: SHA256SUMS signed (SHA256SUMS.minisig)" >&2
