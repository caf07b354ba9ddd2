# Usage: zsh -f complete_in_shell.zsh SHELL-COMMAND SETUP-FILE LINE
# Starts SHELL-COMMAND interactively on a pseudo-terminal, sources SETUP-FILE in it, types LINE and
# presses Tab, as a user would. SETUP-FILE loads the completion script and records what the
# completion produced; it must print COMPLETION_DONE (written with a break inside, so that the
# echo of the typed text never matches) when the completion function has finished.
zmodload zsh/zpty || exit 3
integer deadline=$(( SECONDS + ${TIMEOUT:-15} ))

wait_for() {
  local line
  while (( SECONDS < deadline )); do
    if zpty -rt shell line; then
      [[ $line == *$1* ]] && return 0
    else
      sleep 0.02
    fi
  done
  print -u2 "timed out waiting for $1"
  zpty -d shell
  exit 4
}

zpty shell "$1"
zpty -w shell "source ${(q)2}"
zpty -w shell "echo READY''_MARK"
wait_for READY_MARK
zpty -w -n shell "$3"$'\t'
wait_for COMPLETION_DONE
zpty -d shell
