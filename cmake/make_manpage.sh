#!/usr/bin/env bash
# Usage: make_manpage.sh OUTPUT DATE COMMAND [ARG...]
# Writes the manual page of kestrovan-cli (roff, man macros) to OUTPUT, dated DATE (the release's
# date, YYYY-MM-DD, so the page is the same whenever it is built). COMMAND [ARG...] runs the
# built program (behind an emulator when cross-building). The synopsis, the command list and the
# options are read from the program's own help texts, so the page cannot drift from the program;
# only the prose below is written here.
set -euo pipefail
shopt -s inherit_errexit
output=$1
date=$2
shift 2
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
  printf '.TH KESTROVAN%s-CLI 1 "%s" "kestrovan%s-cli %s" "User Commands"\n' "$bs" "$(esc "$date")" "$bs" "$(esc "$version")"
  # No hyphenation: a program, command or flag name broken over two lines would not paste.
  printf '.nh\n'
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
API, or with \fB\-\-concurrency\fR up to that many at once, in the same order and with the same
output.
An overloaded or failing service (status 429, 500, 502, 503 or 504) is tried again, up to
three attempts per file, after a wait that doubles from one second.
For each file the service answers with the URL of its cached copy.
No attempt has a time limit unless \fB\-\-timeout\fR sets one; an attempt that overruns it
fails like a connection that broke, and the run goes on with the next file.
With \fB\-\-dry\-run\fR the directories are walked and checked in the same way, and each
font that would be uploaded is listed instead; nothing is sent and no API key is needed.
With \fB\-\-verbose\fR, plain\-text lines on standard error describe where the uploads go,
each attempt with its status line or error, its connection and its time, each wait and each
resend, and each file the walk left out and why; standard output stays the same.
A directory that does not exist is skipped in silence, and a run that finds no font succeeds;
with \fB\-\-strict\fR the first stops the run before any upload, naming the directories, and
the second fails it.
When standard error is a terminal, one line on it, rewritten in place, shows how many files are
done of how many, how many failed, the bytes sent per second and the time left; it is erased
before the run's last output, and never shown with \fB\-\-verbose\fR, \fB\-\-no\-progress\fR or
\fBTERM=dumb\fR.
Standard output is the same with or without it.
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
.SH LOG FORMAT
Every event is one JSON object on one line of standard output.
Its fields come in this order:
\fBlevel\fR (\fBinfo\fR or \fBerror\fR);
\fBerror\fR, the error's text, when the event comes from an error;
the event's own fields;
\fBtime\fR, when the event was written (RFC 3339, local time zone);
and \fBmessage\fR.
Bytes that are not UTF\-8 are written as \fB\eufffd\fR, so every line is valid JSON.
.PP
.nf
{"level":"info","filepath":"fonts/a.ttf","url":"https://...","time":"2026\-12\-15T06:20:05Z","message":"Cached Asset URL"}
.fi
.PP
The event's own fields are \fBfilepath\fR, the file the event is about;
\fBurl\fR, the cached asset URL;
\fBcontent_type\fR and \fBsize\fR, a font's type and its size in bytes (a number);
\fBresponse_error\fR, the service's own error text;
and \fBresponse_body\fR, the service's answer when it could not be used.
The messages are:
.TP
.B Cached Asset URL
A file was uploaded; \fBurl\fR holds its cached asset URL.
.TP
.B Would upload asset
A dry run found a font to upload (\fBcontent_type\fR, \fBsize\fR).
These two are the only info events.
.TP
.B invalid setting
A variable of the environment holds a value the program cannot use (\fBerror\fR names it);
nothing is uploaded.
.TP
.B invalid apiKey
The API key does not have three fields separated by colons; nothing is uploaded.
.TP
.B Error occurred while collecting asset file paths
A directory could not be walked; nothing is uploaded.
.TP
.B Error occurred while opening file
.TQ
.B Error validating content type
A file could not be opened or read; it is left out.
.TP
.B Error initializing form field
.TQ
.B Error copying file content for upload
.TQ
.B Error generating upload request
The upload request of a file could not be made.
.TP
.B Error requesting asset upload
The service could not be reached, the connection failed, or the attempt took longer than
\fB\-\-timeout\fR allows.
.TP
.B Error reading post response
.TQ
.B Error unmarshalling post response
The service's answer could not be read, or is not JSON (\fBresponse_body\fR holds it).
.TP
.B Error in upload request
The service refused the upload (\fBresponse_error\fR says why).
.TP
.B Response body missing expected field \(aqerror\(aq or \(aqcached_asset_url\(aq
The service's answer holds neither (\fBresponse_body\fR holds it).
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
.B KESTROVAN_TIMEOUT
The time limit of one upload attempt, unless \fB\-\-timeout\fR is given, such as
\fB90s\fR or \fB1h30m\fR; a value that is no such duration stops the run before any upload.
.TP
.B KESTROVAN_CONCURRENCY
How many uploads may be in flight at once, from 1 to 64, unless \fB\-\-concurrency\fR is given;
a value that is no such number stops the run before any upload.
.TP
.B KESTROVAN_VERBOSE
Describe each attempt, answer and wait on standard error, unless \fB\-\-verbose\fR is given;
\fBtrue\fR, \fB1\fR, \fBfalse\fR, \fB0\fR and the other spellings of a boolean flag; any
other value stops the run before any upload.
.TP
.B KESTROVAN_STRICT
Fail a run when a directory is missing or no font file is found, unless \fB\-\-strict\fR is
given; read as \fBKESTROVAN_VERBOSE\fR is.
.TP
.B KESTROVAN_NO_PROGRESS
Show no progress line on a terminal, unless \fB\-\-no\-progress\fR is given; read as
\fBKESTROVAN_VERBOSE\fR is.
.TP
.B TERM
\fBdumb\fR, or unset, shows no progress line.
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
A command\-line error (unknown command or flag, a flag value that cannot be used, wrong
number of arguments), or a failed upload run: an unusable \fBKESTROVAN_TIMEOUT\fR or
\fBKESTROVAN_CONCURRENCY\fR, a
malformed API key, a failed walk, a font that could not be opened or read, a file for
which no cached asset URL was received, or with \fB\-\-strict\fR a directory that does not
exist or a walk that found no font file.
.TP
.BR 129 ", " 130 ", " 143
The run was stopped by SIGHUP, SIGINT or SIGTERM: the line being written was finished, no
upload started after it, uploads in flight were abandoned and the results already in were
written. A second such signal ends the run at once.
.SH EXAMPLES
Upload the fonts of a web application from a CI job, with the key taken from the job's
secret store into the environment (an argument would be visible to other users in the
process list), and fail the job if the directory is missing or holds no font, which
would otherwise upload nothing and succeed:
.PP
.RS
.nf
export KESTROVAN_API_KEY="$FONTS_UPLOAD_KEY"
kestrovan\-cli asset_upload \-\-strict public/fonts
.fi
.RE
.PP
Try it against a service on this machine whose certificate comes from a test certificate
authority, and keep only the URLs:
.PP
.RS
.nf
SSL_CERT_FILE=ca.pem KESTROVAN_API_KEY=my\-org:my\-app:secret \e
  kestrovan\-cli asset_upload \-\-apiHost https://127.0.0.1:8443/ fonts |
  jq \-r \(aqselect(.message == "Cached Asset URL") | .url\(aq
.fi
.RE
.PP
See which fonts a run would upload, with their types and sizes, before giving it a key:
.PP
.RS
.nf
kestrovan\-cli asset_upload \-\-dry\-run public/fonts
.fi
.RE
.PP
Fail a file whose upload (connecting, sending and the whole answer) takes longer than two
minutes, so that a stalled service cannot hold a CI job until it is killed:
.PP
.RS
.nf
kestrovan\-cli asset_upload \-\-timeout 2m public/fonts
.fi
.RE
.PP
Upload eight fonts at a time, which over a distant network takes a fraction of the time
of one after another; the output is the same, file by file in upload order:
.PP
.RS
.nf
kestrovan\-cli asset_upload \-\-concurrency 8 public/fonts
.fi
.RE
.PP
See why a run is slow or failing: each attempt, answer and wait on standard error, the log
lines on standard output as always:
.PP
.RS
.nf
kestrovan\-cli asset_upload \-\-verbose public/fonts 2>upload.txt
.fi
.RE
.SH SEE ALSO
\fBjq\fR(1), \fBupdate\-ca\-certificates\fR(8)
EOF
} >"$output.tmp"
mv "$output.tmp" "$output"
