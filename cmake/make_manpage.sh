#!/usr/bin/env bash
# Usage: make_manpage.sh OUTPUT COMMAND [ARG...]
# Writes the manual page of kestrovan-cli (roff, man macros) to OUTPUT. COMMAND [ARG...] runs the
# built program (behind an emulator when cross-building). The synopsis, the command list and the
# options are read from the program's own help texts, so the page cannot drift from the program;
# only the prose below is written here.
set -euo pipefail
shopt -s inherit_errexit
output=$1
shift
cli=("$@")

bs='\'

# Plain text escaped for roff: backslashes print as themselves, "-" as a minus (not a hyphen).
esc() {
  local text=${1//"$bs"/"$bs"e}
  printf '%s' "${text//-/"$bs"-}"
}

# Plain text as one roff text line; a leading "." or "'" would make it a request.
text_line() {
  local text
  text=$(esc "$1")
  [[ $text == [.\']* ]] && text="$bs&$text"
  printf '%s\n' "$text"
}

# The help text of the command named by the words given (none: the root).
help_of() { "${cli[@]}" help "$@"; }

# The lines of the section TITLE ("Usage:", "Flags:", ...) of a help text, without their indent.
section() {
  local title=$1 line inside=0
  while IFS= read -r line; do
    if ((inside)); then
      [[ -z $line ]] && break
      printf '%s\n' "${line#"${line%%[! ]*}"}"
    elif [[ $line == "$title" ]]; then
      inside=1
    fi
  done <<<"$2"
}

# The first paragraph of a help text: what the command says of itself.
description() {
  local line
  while IFS= read -r line && [[ -n $line ]]; do printf '%s\n' "$line"; done <<<"$1"
}

# A use line ("kestrovan-cli completion [command]"): literal words bold, "[word]" placeholders italic.
synopsis_of() {
  local -a words out=()
  local word
  read -ra words <<<"$1"
  for word in "${words[@]}"; do
    if [[ $word == '['*']' ]]; then
      out+=("[${bs}fI$(esc "${word:1:${#word}-2}")${bs}fR]")
    else
      out+=("${bs}fB$(esc "$word")${bs}fR")
    fi
  done
  printf '%s' "${out[*]}"
}

# A flag line of a help text ("-k, --apiKey string    Kestrovan API key") as a tagged paragraph.
flag_entry() {
  local re='^(-(.), )?--([^ ]+)( ([[:alnum:]]+))? {3,}(.*)$'
  if ! [[ $1 =~ $re ]]; then
    echo "make_manpage.sh: not a flag line: $1" >&2
    exit 1
  fi
  local short=${BASH_REMATCH[2]} name=${BASH_REMATCH[3]} type=${BASH_REMATCH[5]} usage=${BASH_REMATCH[6]}
  local tag="${bs}fB${bs}-${bs}-$(esc "$name")${bs}fR"
  [[ -n $short ]] && tag="${bs}fB${bs}-$(esc "$short")${bs}fR, $tag"
  [[ -n $type ]] && tag+=" ${bs}fI$(esc "$type")${bs}fR"
  printf '.TP\n%s\n' "$tag"
  text_line "$usage"
}

# What the help texts leave unsaid: operands missing from use lines, and what a command does
# where its own text only repeats its name. Keyed by the command path below the root; roff.
declare -A operands=(
  [asset_upload]="${bs}fIdirectory${bs}fR..."
)
declare -A details=(
  [asset_upload]="Walks each \\fIdirectory\\fR and uploads every font file found in it.
See \\fBDESCRIPTION\\fR."
  [version]="Prints the program's name and version."
)

# The COMMANDS entry of one command: its synopsis, what it says of itself, and its own flags.
command_entry() {
  local path=$1 tag=$2 text=$3 about own line
  printf '.TP\n%s\n' "$tag"
  about=$(description "$text")
  if [[ $about != "kestrovan-cli $path" ]]; then
    while IFS= read -r line; do text_line "$line"; done <<<"$about"
  fi
  [[ -z ${details[$path]:-} ]] || printf '%s\n' "${details[$path]}"
  own=$(section "Flags:" "$text" | grep -v -e '^-h, --help ' || true)
  if [[ -n $own ]]; then
    printf '.RS\n'
    while IFS= read -r line; do flag_entry "$line"; done <<<"$own"
    printf '.RE\n'
  fi
}

synopsis=()
commands=()

# Adds the command named by the words given and, depth first, its subcommands to the synopsis
# and the command list. The root is the page itself: its flags are the page's options.
visit() {
  local text line
  text=$(help_of "$@")
  if (($#)); then
    local path="$*" usage tag
    usage=$(section "Usage:" "$text")
    tag=$(synopsis_of "${usage%%$'\n'*}")${operands[$path]:+ ${operands[$path]}}
    synopsis+=("$tag")
    commands+=("$(command_entry "$path" "$tag" "$text")")
  fi
  while IFS= read -r line; do
    visit "$@" "${line%% *}"
  done < <(section "Available Commands:" "$text")
}

root_help=$(help_of)
version=$("${cli[@]}" version)
version=${version##*: }
root_usage=$(section "Usage:" "$root_help")
synopsis+=("$(synopsis_of "${root_usage%%$'\n'*}")")
visit
default_host=$(section "Flags:" "$root_help" | sed -n 's/^--apiHost .*(default "\(.*\)")$/\1/p')

{
  printf '.TH KESTROVAN%s-CLI 1 "" "kestrovan%s-cli %s" "User Commands"\n' "$bs" "$bs" "$(esc "$version")"
  printf '.SH NAME\n'
  summary=$(description "$root_help")
  printf 'kestrovan%s-cli %s- %s\n' "$bs" "$bs" "$(esc "${summary%%$'\n'*}")"

  printf '.SH SYNOPSIS\n.nf\n'
  printf '%s\n' "${synopsis[@]}"
  printf '.fi\n'

  cat <<'EOF'
.SH DESCRIPTION
\fBkestrovan\-cli\fR uploads the font files of an application to the Kestrovan service.
.PP
\fBasset_upload\fR walks each directory it is given, level by level, and keeps every regular
file whose content is a TrueType, OpenType, WOFF or WOFF2 font, judged by its first bytes and
never by its name.
It uploads the kept files one after another to the replay\-assets endpoint of the Kestrovan
API.
An overloaded or failing service (status 429, 500, 502, 503 or 504) is tried again, up to
three attempts per file, after a wait that doubles from one second.
For each file the service answers with the URL of its cached copy.
.PP
Every event is written to standard output as one JSON object on a line of its own:
the URL of each uploaded file, and each failure, after which the run goes on with the next
file.
Help and version texts also go to standard output; command\-line errors and usage texts go
to standard error.
.PP
The API key has three fields separated by colons: the organisation, the application and a
secret.
.PP
Completion scripts for bash, zsh and fish are installed with the program; for another setup,
\fBkestrovan\-cli completion\fR \fIshell\fR prints the script to load.
EOF

  printf '.SH COMMANDS\n'
  printf '%s\n' "${commands[@]}"

  printf '.SH OPTIONS\n'
  printf 'Every command accepts these options.\n'
  while IFS= read -r line; do flag_entry "$line"; done < <(section "Flags:" "$root_help")

  cat <<'EOF'
.SH ENVIRONMENT
An empty variable counts as unset.
.TP
.B KESTROVAN_API_KEY
The API key, unless \fB\-\-apiKey\fR is given.
.TP
.B KESTROVAN_API_HOST
The base URL of the Kestrovan API, unless \fB\-\-apiHost\fR is given.
EOF
  printf 'The default is %s.\n' "$(esc "$default_host")"
  cat <<'EOF'
.TP
.BR HTTPS_PROXY ", " HTTP_PROXY ", " NO_PROXY
The proxy for https and for http URLs, and the hosts reached without a proxy
(names, which include their subdomains, IP addresses, CIDR ranges, or \fB*\fR).
The lower\-case names are read when the upper\-case ones are unset.
Loopback addresses go through the proxy unless they are listed in \fBNO_PROXY\fR.
.TP
.B SSL_CERT_FILE
A file of trusted root certificates that replaces the system's.
.TP
.B SSL_CERT_DIR
A directory of trusted root certificates added to the system's.
.SH EXIT STATUS
.TP
.B 0
Success.
.TP
.B 1
A command\-line error (unknown command or flag, wrong number of arguments), or a failed
upload run: a malformed API key, a failed walk, or a file for which no cached asset URL was
received.
EOF
} >"$output.tmp"
mv "$output.tmp" "$output"
