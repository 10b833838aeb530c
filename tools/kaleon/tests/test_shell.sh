#!/usr/bin/env bash
# Completion in bash (and zsh where installed) and the man page, against the built command:
# test_shell.sh KALEON SHELL_DIR MANPAGE
set -euo pipefail
kaleon=$1 shell_dir=$2 manpage=$3
failures=0

# Completes the words given (the last one being typed) and prints the candidates, one a line.
complete_bash() {
    bash -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        _kaleon
        printf "%s\n" "${COMPREPLY[@]}"' _ "$shell_dir/kaleon.bash" "$kaleon" "$@"
}

expect() { # expect DESCRIPTION WANTED WORDS...
    local what=$1 wanted=$2
    shift 2
    if ! complete_bash "$@" | grep -qx -- "$wanted"; then
        echo "FAIL: $what: '$wanted' not offered for: $*" >&2
        complete_bash "$@" | head -20 >&2
        failures=$((failures + 1))
    fi
}

expect "subcommand" render ren
expect "render option" --switch-beats render --switch-b
expect "play option" --capture play --cap
expect "actor after -a" zembra render -a zem
expect "actor for info" quenzel info quen
expect "transition" alphablend render --transition alph
expect "preset command" remove preset rem

mkdir -p "$XDG_CONFIG_HOME/kaleon/presets"
: >"$XDG_CONFIG_HOME/kaleon/presets/calm.preset"
expect "saved preset" calm render --preset ca

if command -v zsh >/dev/null; then
    zsh -n "$shell_dir/_kaleon" || { echo "FAIL: _kaleon does not parse in zsh" >&2; failures=$((failures + 1)); }
fi

if [[ -f $manpage ]]; then
    for wanted in "KALEON RENDER" "KALEON PLAY" "--switch-beats" "kaleon.conf"; do
        if ! man -l "$manpage" 2>/dev/null | grep -qF -- "$wanted"; then
            echo "FAIL: man page lacks '$wanted'" >&2
            failures=$((failures + 1))
        fi
    done
else
    echo "FAIL: no man page at $manpage (is help2man installed?)" >&2
    failures=$((failures + 1))
fi

((failures == 0)) && echo "completion and man page: all checks passed"
