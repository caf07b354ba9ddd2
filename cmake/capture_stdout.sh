#!/usr/bin/env bash
# Usage: capture_stdout.sh OUTPUT COMMAND [ARG...]
# Runs COMMAND and writes what it prints to OUTPUT; a failing COMMAND leaves OUTPUT as it was.
set -euo pipefail
output=$1
shift
"$@" >"$output.tmp"
mv "$output.tmp" "$output"
