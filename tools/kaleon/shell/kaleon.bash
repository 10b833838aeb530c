# bash completion for kaleon. Options are read from the command's own --help and actors from
# `kaleon list`, so the completion follows whatever kaleon is installed.

_kaleon_actors() {
    "$1" list 2>/dev/null | awk 'NF == 0 { exit } { print $1 }'
}

_kaleon_transitions() {
    "$1" list 2>/dev/null | sed -n 's/^transitions (--transition): //p' | tr -d ','
}

_kaleon_presets() {
    local dir=${XDG_CONFIG_HOME:-$HOME/.config}/kaleon/presets f
    for f in "$dir"/*.preset; do
        [[ -e $f ]] && basename "$f" .preset
    done
}

_kaleon() {
    local kaleon=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local command=${COMP_WORDS[1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "list info render preset play --help --version" -- "$cur"))
        return
    fi
    case $prev in
        -a | --actor) COMPREPLY=($(compgen -W "$(_kaleon_actors "$kaleon") all" -- "$cur")) ;;
        --transition) COMPREPLY=($(compgen -W "$(_kaleon_transitions "$kaleon") none" -- "$cur")) ;;
        --preset) COMPREPLY=($(compgen -W "$(_kaleon_presets)" -- "$cur")) ;;
        --format) COMPREPLY=($(compgen -W "s16le s32le f32le u8" -- "$cur")) ;;
        --depth) COMPREPLY=($(compgen -W "8 16 24 32" -- "$cur")) ;;
        --container) COMPREPLY=($(compgen -W "mp4 mkv mov webm gif" -- "$cur")) ;;
        --frames-dir | --screenshots) COMPREPLY=($(compgen -d -- "$cur")) ;;
        -o | --output | --sheet) COMPREPLY=($(compgen -f -- "$cur")) ;;
        info) COMPREPLY=($(compgen -W "$(_kaleon_actors "$kaleon")" -- "$cur")) ;;
        preset) COMPREPLY=($(compgen -W "save list remove" -- "$cur")) ;;
        remove) [[ $command == preset ]] && COMPREPLY=($(compgen -W "$(_kaleon_presets)" -- "$cur")) ;;
        *)
            if [[ $cur == -* ]]; then
                local options
                options=$("$kaleon" "$command" --help 2>/dev/null |
                    grep -oE '^  (-[a-zA-Z],)?--[a-z0-9-]+' | tr ',' ' ')
                COMPREPLY=($(compgen -W "$options" -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
    esac
}

complete -o filenames -F _kaleon kaleon
