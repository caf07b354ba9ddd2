# Loads the generated bash completion and records COMPREPLY in $MATCHES after each completion.
PS1=
source <(kestrovan-cli completion bash $COMPLETION_FLAGS)
eval "__orig_complete() $(declare -f __kestrovan_cli_complete | tail -n +2)"
__kestrovan_cli_complete() {
    __orig_complete "$@"
    local rc=$?
    printf '%s\n' "${COMPREPLY[@]}" > "$MATCHES"
    echo "COMPLETION""_DONE"
    return $rc
}
