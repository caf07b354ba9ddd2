#!/usr/bin/env bash
# Usage: make_changelog.sh CHANGELOG.md PACKAGE MAINTAINER OUTPUT
# Turns the project's CHANGELOG.md into a Debian changelog: each "## VERSION (YYYY-MM-DD)"
# heading becomes an entry, each "- item" a "  * item" with its continuation lines, and the
# entry is signed by MAINTAINER on that date, so the output depends on the file alone.
set -euo pipefail
shopt -s inherit_errexit
changelog=$1 package=$2 maintainer=$3 output=$4

heading='^## ([^ ]+) \(([0-9]{4}-[0-9]{2}-[0-9]{2})\)$'
entries=0
date=
# Ends the entry open since the last heading, if any.
close_entry() {
  [[ -n $date ]] || return 0
  printf '\n -- %s  %s\n' "$maintainer" "$(rfc2822_midnight "$date")"
}
# YYYY-MM-DD as Debian's changelog dates it: GNU date (-d), else BSD date (-j -f, macOS).
rfc2822_midnight() {
  LC_ALL=C date -u -R -d "$1" 2>/dev/null ||
    LC_ALL=C date -u -j -f '%Y-%m-%d %H:%M:%S' "$1 00:00:00" '+%a, %d %b %Y %H:%M:%S +0000'
}

{
  while IFS= read -r line; do
    if [[ $line =~ $heading ]]; then
      close_entry
      ((entries > 0)) && printf '\n'
      date=${BASH_REMATCH[2]}
      printf '%s (%s) unstable; urgency=medium\n\n' "$package" "${BASH_REMATCH[1]}"
      entries=$((entries + 1))
    elif [[ -z $date || -z $line ]]; then
      continue
    elif [[ $line == '- '* ]]; then
      printf '  * %s\n' "${line#- }"
    elif [[ $line == '  '* ]]; then
      printf '    %s\n' "${line#  }"
    else
      echo "make_changelog.sh: not an item: $line" >&2
      exit 1
    fi
  done <"$changelog"
  close_entry
} >"$output.tmp"
if ((entries == 0)); then
  echo "make_changelog.sh: no release heading in $changelog" >&2
  rm -f "$output.tmp"
  exit 1
fi
mv "$output.tmp" "$output"
