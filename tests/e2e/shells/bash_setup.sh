# Loads the bash completion (the script file $COMPLETION_SCRIPT if set, else what the program
# generates) and records COMPREPLY in $MATCHES after each completion.
PS1=
if [[ -n $COMPLETION_SCRIPT ]]; then
    source "$COMPLETION_SCRIPT"
else
    source <(kestrovan-cli completion bash $COMPLETION_FLAGS)
fi
eval "__orig_complete() $(declare -f __kestrovan_cli_complete | tail -n +2)"
__kestrovan_cli_complete() {
    __orig_complete "$@"
    local rc=$?
    printf '%s\n' "${COMPREPLY[@]}" > "$MATCHES"
    echo "COMPLETION""_DONE"
    return $rc
}
