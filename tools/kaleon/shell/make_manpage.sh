#!/usr/bin/env bash
# Writes kaleon's man page from its own --help texts: make_manpage.sh KALEON OUT.1
set -euo pipefail
kaleon=$1 out=$2
include=$(mktemp)
trap 'rm -f "$include"' EXIT
{
    for command in list info render play preset; do
        printf '[%s]\n' "kaleon ${command}"
        printf '.nf\n'
        "$kaleon" "$command" --help | sed -e 's/\\/\\e/g' -e 's/^\./\\\&./' -e "s/^'/\\\\\&'/"
        printf '.fi\n\n'
    done
    cat <<'TEXT'
[environment]
.TP
.B KALEON_ACTOR_PATH, KALEON_MORPH_PATH
Folders searched first for actors and transitions.
.TP
.B KALEON_DATA_DIR
Folder of the actors' data.
.TP
.B LP_NUM_THREADS
Threads Mesa's software renderer uses for the OpenGL actors.
[files]
.TP
.I $XDG_CONFIG_HOME/kaleon/kaleon.conf
Defaults set once: size, fps, actors, transition, switch timing, automatic gain, capture device.
.TP
.I $XDG_CONFIG_HOME/kaleon/presets/
Saved looks, one file each.
.TP
.I $XDG_DATA_HOME/kaleon-0.5/actor
Actors installed for one user.
TEXT
} >"$include"
help2man --no-info --section 1 --name "render and watch audio-driven animation actors" \
    --include "$include" --output "$out" "$kaleon"
