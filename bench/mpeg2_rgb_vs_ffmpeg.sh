#!/usr/bin/env bash
# MPEG-2 sources against ffmpeg, in the same run, timed from outside with
# farm-bench (A: ours, B: ffmpeg; the ratio is B's time over A's, above 1
# when ours is faster):
#  1. the 1080i 25 Mb/s stream decoded to B,G,R pictures: mpeg2_decode --bgr
#     against `ffmpeg -threads 1 -i X -vf format=bgr24 -f null -`;
#  2. a 1080i program stream with AC-3 sound converted to DV (resized to
#     720 x 480) by plexor_run against ffmpeg doing the same on one thread
#     (scale, dvvideo, the sound decoded into the AVI).
# Usage: bench/mpeg2_rgb_vs_ffmpeg.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
dir=${MPEG2_BENCH_DIR:-/tmp/plexor-mpeg2-bench}
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

stream=$dir/hd1080i_25m.m2v
if [ ! -f "$stream" ]; then
    ffmpeg -nostdin -y -loglevel error -f lavfi \
        -i testsrc2=size=1920x1080:rate=30000/1001,noise=alls=8:allf=t:all_seed=3 -frames:v 120 \
        -c:v mpeg2video -flags +ildct+ilme -top 1 -g 15 -bf 2 -b:v 25M -maxrate 25M -bufsize 9M \
        -f mpeg2video "$stream"
fi
vob=$dir/hd1080i_ac3.vob
if [ ! -f "$vob" ]; then
    ffmpeg -nostdin -y -loglevel error -i "$stream" -f lavfi -i sine=sample_rate=48000 -t 4 \
        -map 0:v -map 1:a -c:v copy -c:a ac3 -b:a 192k -f vob "$vob"
fi

ratio() {   # the median ratio line of a farm-bench report
    grep -i 'ratio' | head -1
}

echo "== 1080i 25 Mb/s to B,G,R: mpeg2_decode --bgr vs ffmpeg -threads 1 ... -vf format=bgr24"
farm-bench -n "$runs" --timeout 600 --vs "ffmpeg -nostdin -v error -threads 1 -i $stream -vf format=bgr24 -f null -" \
    -- "$build/bin/mpeg2_decode" --bgr "$stream"

# plexor_run converts a copy in its own folder (the result lands beside it).
cp "$vob" "$work/src.vob"
printf 'x\n0 0 0 0 0 0 50 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 0 0 0 1 0 1 720 480 \n\n' > "$work/noguide"
echo "== 1080i program stream with AC-3 to DV 720x480: plexor_run vs ffmpeg -threads 1"
farm-bench -n "$runs" --timeout 900 \
    --vs "ffmpeg -nostdin -y -v error -threads 1 -i $work/src.vob -vf scale=720:480,format=yuv411p -c:v dvvideo -c:a pcm_s16le $work/ffmpeg.avi" \
    -- "$build/bin/plexor_run" --options "$work/noguide" "$work/src.vob"
