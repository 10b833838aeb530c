#!/usr/bin/env bash
# Speed, quality and ffmpeg's memory of `kaleon render -o x.mp4`, one line per actor:
#   actor  seconds-of-music  wall-s  cpu-s  x-real-time  x-real-time-from-cpu  ffmpeg-peak-MB  size-MB  psnr-dB  ssim  load
# x-real-time-from-cpu is the song's length over half the processor time used (both cores busy
# with nothing else); on a shared machine it is the steadier figure, though other work still
# inflates processor time: load is the 1-minute load average when the render ended. Quality
# compares the video with the raw frames of the same render (--frames-dir), over the first
# QUALITY_SECONDS.
#
# usage: measure_video_encoding.sh KALEON SONG WxH SECONDS OUTDIR ACTOR...
#   QUALITY_SECONDS=4 (0: skip the quality comparison)
set -euo pipefail
kaleon=$(realpath "$1") song=$2 size=$3 seconds=$4 out=$5
shift 5
quality_seconds=${QUALITY_SECONDS:-4}
mkdir -p "$out/bin"
# ffmpeg wrapped so that its own peak memory is recorded.
cat > "$out/bin/ffmpeg" <<WRAP
#!/bin/sh
exec /usr/bin/time -f %M -o "$out/ffmpeg-peak-kb" /usr/bin/ffmpeg "\$@"
WRAP
chmod +x "$out/bin/ffmpeg"
for actor in "$@"; do
  video="$out/$actor.mp4"
  PATH="$out/bin:$PATH" /usr/bin/time -f "%e %U %S" -o "$out/time" \
    "$kaleon" render "$song" -a "$actor" --size "$size" --fps 30 --duration "$seconds" -q -o "$video"
  read -r wall user sys < "$out/time"
  load=$(cut -d' ' -f1 /proc/loadavg)
  peak_kb=$(tail -1 "$out/ffmpeg-peak-kb")
  psnr=- ssim=-
  if [ "$quality_seconds" != 0 ]; then
    rm -rf "$out/frames" && mkdir "$out/frames"
    "$kaleon" render "$song" -a "$actor" --size "$size" --fps 30 --duration "$quality_seconds" -q \
      -o "$out/q.mp4" --frames-dir "$out/frames"
    first=$(ls "$out/frames" | head -1)
    pattern="$out/frames/${first%%[0-9]*}%0$(echo "${first}" | tr -cd 0-9 | wc -c)d.png"
    start=$(echo "$first" | tr -cd 0-9 | sed 's/^0*//'); start=${start:-0}
    # Both sides as planar RGB, so the comparison does not depend on either side's matrix.
    stats=$(ffmpeg -hide_banner -nostats -i "$out/q.mp4" -framerate 30 -start_number "$start" -i "$pattern" \
      -lavfi "[0:v]format=gbrp,split[a][c];[1:v]format=gbrp,split[b][d];[a][b]psnr;[c][d]ssim" \
      -f null - 2>&1 || true)
    psnr=$(echo "$stats" | sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1)
    ssim=$(echo "$stats" | sed -n 's/.*SSIM.* All:\([0-9.]*\).*/\1/p' | tail -1)
  fi
  awk -v a="$actor" -v s="$seconds" -v w="$wall" -v u="$user" -v y="$sys" -v k="$peak_kb" \
      -v b="$(stat -c %s "$video")" -v p="$psnr" -v q="$ssim" -v l="$load" 'BEGIN {
    printf "%-9s %5.1f %7.1f %7.1f %6.2f %6.2f %6.0f %7.2f %7s %7s %5s\n",
           a, s, w, u + y, s / w, s / ((u + y) / 2), k / 1024, b / 1048576, p, q, l }'
done
