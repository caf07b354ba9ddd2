#!/usr/bin/env bash
# Stands in for kestrovan-cli when the manual page generator is tested: help texts with every
# character roff would misread (leading "." and "'", backslashes, hyphens, font escapes).
case "$*" in
version)
  echo "kestrovan-cli: 1.2.3-rc.4" ;;
help)
  cat <<'TEXT'
.TH a request-like first line

Usage:
  kestrovan-cli [flags]
  kestrovan-cli [command]

Available Commands:
  odd-one      .starts with a dot

Flags:
      --apiHost string   Host \ of -the API (default "http://h-1/\x")
  -x, --x-ray            'quoted' usage
  -h, --help             help for kestrovan-cli

Use "kestrovan-cli [command] --help" for more information about a command.
TEXT
  ;;
"help odd-one")
  cat <<'TEXT'
.starts with a dot
'so an apostrophe start, a \fBbackslash\fR and C:\path\to -dash --double

Usage:
  kestrovan-cli odd-one [flags]

Flags:
  -h, --help           help for odd-one
      --dry-run-x      .leading dot in a flag's usage
TEXT
  ;;
*)
  echo "fake_cli.sh: unexpected arguments: $*" >&2
  exit 1 ;;
esac
