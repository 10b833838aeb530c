#!/usr/bin/env bash
# The live player's own work per frame, stage by stage (`kaleon play --stats`), for each actor
# at each depth given, at each size, in a virtual display; one line per run:
#   actor  depth  size  renderer  then, for draw, upload, present and frame: mean-ms p95-ms cpu-ms
# draw is the actors, upload the frame converted (8-bit actors) or copied into the pixels SDL
# shows, present SDL showing them, frame the wall time of one frame's work. With SDL's window
# surface (renderer "software") the actors draw a frame on a second thread while the window
# system takes the one before: there frame is max(draw, present) + upload, not their sum.
# cpu-ms counts every thread of the process; on a shared machine it is the steadier figure.
#
# usage: measure_player.sh KALEON SONG FRAMES SIZE... [-- ACTOR:DEPTH...]
#   default actors: the CPU actors at every depth they offer
#   SDL_RENDER_DRIVER=opengl measures SDL's OpenGL renderer even on a software rasteriser
set -euo pipefail
kaleon=$(realpath "$1") song=$2 frames=$3
shift 3
sizes=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do sizes+=("$1"); shift; done
[ $# -gt 0 ] && shift
runs=("$@")
[ ${#runs[@]} -eq 0 ] && runs=(tundral:8 quenzel:8 sorvane:8 moriv:8 moriv:32 pimbly:8 pimbly:32 zembra:8)
screen=3840x2160
for size in "${sizes[@]}"; do
  [ "${size%x*}" -gt "${screen%x*}" ] && screen=$size
done
printf '%-8s %-5s %-9s %-9s %23s %23s %23s %23s\n' actor depth size renderer \
  "draw mean/p95/cpu" "upload mean/p95/cpu" "present mean/p95/cpu" "frame mean/p95/cpu"
for size in "${sizes[@]}"; do
  for run in "${runs[@]}"; do
    actor=${run%:*} depth=${run#*:}
    stats=$(SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 ${screen}x24" \
      "$kaleon" play "$song" -a "$actor" --depth "$depth" --size "$size" --fps 240 \
      --frames "$frames" --stats -q)
    renderer=$(sed -n 's/^renderer: //p' <<< "$stats")
    row() { awk -v s="$1" '$1 == s { printf "%7.2f %7.2f %7.2f", $3, $4, $5 }' <<< "$stats"; }
    printf '%-8s %-5s %-9s %-9s %23s %23s %23s %23s\n' "$actor" "$depth" "$size" "$renderer" \
      "$(row draw)" "$(row upload)" "$(row present)" "$(row frame)"
  done
done
