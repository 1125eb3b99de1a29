#!/usr/bin/env bash
# Speed of the HD codec against ffmpeg on the same DVCPRO HD frames and
# pictures, with 1 and 8 threads, as ratios of frames per second (ours /
# ffmpeg's; above 1 means we are faster):
#  - decode: our full-quality decode to B, G, R at the display width
#    (hdcodec_bench BM_DecodeFrame) against `ffmpeg -threads N` decoding to
#    yuv422p, and against ffmpeg decoding and converting to bgr24 at the
#    display width (the work we really do);
#  - preview: our quick decode (quality 0) against our full decode, on the
#    busy pictures of the other cases, on clean ones (*_clean, without
#    noise: fewer codes per block) and on interlaced ones (*_interlaced:
#    about half the macroblocks in field mode);
#  - encode: our encoder (BM_EncodeFrame, 2-byte pictures of the coded
#    size) against `ffmpeg -c:v dvvideo` encoding the same pictures (yuv422p).
# Threads "8/1" compares our 8 workers with ffmpeg's single thread.
# Each pair is measured in alternation, ROUNDS rounds, and the medians are
# printed, so that load from other programs falls on both alike; the load
# average of the machine is printed before and after.
# Usage: bench/hdcodec_vs_ffmpeg.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
bench="$build/bench/hdcodec_bench"
export HDCODEC_BENCH_DIR=${HDCODEC_BENCH_DIR:-/tmp/plexor-hdcodec-bench}
[ -x "$bench" ] || { echo "no $bench (build with benchmarks first)" >&2; exit 1; }

# Our frames per second for one benchmark case (also makes the inputs once).
ours_fps() {
    "$bench" --benchmark_filter="^$1/$2/$3/" --benchmark_min_time=0.5 --benchmark_format=json |
        python3 -c 'import json, sys; print(json.load(sys.stdin)["benchmarks"][0]["items_per_second"])'
}

# ffmpeg's frames per second for an input looped 10 times: ffmpeg_fps FRAMES
# ARGS... (the arguments give the threads, the input and the output;
# -threads before -i sets the decoder's threads, after it the encoder's).
ffmpeg_fps() {
    local frames=$1 t
    shift
    t=$(ffmpeg -nostdin -benchmark "$@" 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
    python3 -c "print($frames * 10 / $t)"
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# compare LABEL THREADS 'COMMAND A' 'COMMAND B': medians of A, B and A / B
# (THREADS is only printed).
compare() {
    local label=$1 threads=$2 a_all=() b_all=() ratios=() a b
    for _ in $(seq "$rounds"); do
        a=$(eval "$3")
        b=$(eval "$4")
        a_all+=("$a")
        b_all+=("$b")
        ratios+=("$(python3 -c "print($a / $b)")")
    done
    printf '%-44s %7s %10.1f %10.1f %8.2f\n' "$label" "$threads" \
        "$(printf '%s\n' "${a_all[@]}" | median)" "$(printf '%s\n' "${b_all[@]}" | median)" \
        "$(printf '%s\n' "${ratios[@]}" | median)"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
printf '%-44s %7s %10s %10s %8s\n' case threads "ours fps" "other fps" ratio
for seq in hd1080_60:1:1280x1080:30000/1001:1920x1080 hd720_60:2:960x720:60000/1001:1280x720; do
    IFS=: read -r name mode size rate display <<<"$seq"
    frames=30
    ours_fps BM_DecodeFrame "$name" 1 >/dev/null
    ours_fps BM_EncodeFrame "$name" 1 >/dev/null
    dv="$HDCODEC_BENCH_DIR/$name.dv"
    yuv="$HDCODEC_BENCH_DIR/$name.yuv"
    for threads in 1 8; do
        compare "$name decode / ffmpeg decode to yuv422p" "$threads" \
            "ours_fps BM_DecodeFrame $name $threads" \
            "ffmpeg_fps $frames -threads $threads -stream_loop 9 -f dv -i '$dv' -f null -"
        compare "$name decode / ffmpeg decode + bgr24 $display" "$threads" \
            "ours_fps BM_DecodeFrame $name $threads" \
            "ffmpeg_fps $frames -threads $threads -filter_threads $threads -stream_loop 9 -f dv -i '$dv' \
                -vf scale=${display/x/:}:flags=bilinear -pix_fmt bgr24 -f null -"
        compare "$name preview decode / full decode (ours)" "$threads" \
            "ours_fps BM_PreviewDecode $name $threads" \
            "ours_fps BM_DecodeFrame $name $threads"
        compare "$name encode / ffmpeg -c:v dvvideo" "$threads" \
            "ours_fps BM_EncodeFrame $name $threads" \
            "ffmpeg_fps $frames -f rawvideo -pix_fmt yuv422p -s $size -r $rate -stream_loop 9 \
                -i '$yuv' -threads $threads -c:v dvvideo -f null -"
    done
    compare "$name decode / ffmpeg decode to yuv422p" 8/1 \
        "ours_fps BM_DecodeFrame $name 8" \
        "ffmpeg_fps $frames -threads 1 -stream_loop 9 -f dv -i '$dv' -f null -"
    compare "$name encode / ffmpeg -c:v dvvideo" 8/1 \
        "ours_fps BM_EncodeFrame $name 8" \
        "ffmpeg_fps $frames -f rawvideo -pix_fmt yuv422p -s $size -r $rate -stream_loop 9 \
            -i '$yuv' -threads 1 -c:v dvvideo -f null -"
done
for name in hd1080_60_clean hd720_60_clean hd1080_60_interlaced; do
    for threads in 1 8; do
        compare "$name preview decode / full decode (ours)" "$threads" \
            "ours_fps BM_PreviewDecode $name $threads" \
            "ours_fps BM_DecodeFrame $name $threads"
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
