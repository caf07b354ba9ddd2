# Loads the generated zsh completion (sourced, or autoloaded from $fpath when ZSH_LOAD=fpath) and
# records in $MATCHES every match handed to compadd ("match:WORD") and its display string when
# there is one ("display:TEXT").
PS1= RPS1=
if [[ $ZSH_LOAD == fpath ]]; then
    mkdir -p $HOME/zfunc
    kestrovan-cli completion zsh $=COMPLETION_FLAGS > $HOME/zfunc/_kestrovan-cli
    fpath=($HOME/zfunc $fpath)
fi
autoload -U compinit
compinit -u -D
[[ $ZSH_LOAD == fpath ]] || source <(kestrovan-cli completion zsh $=COMPLETION_FLAGS)

compadd() {
    local -a found
    builtin compadd -O found "$@"
    (( ${#found} )) && print -rl -- "${found[@]/#/match:}" >> $MATCHES
    local i=${@[(i)-d]}
    (( i < $# )) && print -rl -- "${(@P)${@[i+1]}/#/display:}" >> $MATCHES
    builtin compadd "$@"
}
autoload +X _main_complete
functions[__orig_main_complete]=$functions[_main_complete]
_main_complete() {
    __orig_main_complete "$@"
    local rc=$?
    print -r -- "COMPLETION""_DONE"
    return rc
}
