#!/bin/sh
# Deinterlace speed on one core: our motion map + field rebuild against
# ffmpeg's yadif and bwdif (one output frame per input frame) on the same
# pictures.  Prints frames per second and our rate as a ratio to theirs.
#
# usage: bench/filters_vs_ffmpeg.sh [build-dir]
set -eu
build=${1:-build}
bench="$build/bench/filters_bench"
[ -x "$bench" ] || { echo "no $bench: build with PLEXOR_BENCH=ON" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
frames=8      # pictures in each raw file
loops=40      # ffmpeg reads each file this many times

# Interlaced test pictures: a moving pattern at twice the frame rate, two
# fields woven into each frame.  Packed forms for us, planar for ffmpeg.
for size in 1920x1080 720x480; do
    src="testsrc2=size=$size:rate=60000/1001,tinterlace=mode=interleave_top"
    for fmt in yuyv422:yuyv yuv422p:yuv422p rgb24:rgb24 gbrp:gbrp; do
        ffmpeg -v error -f lavfi -i "$src" -frames:v $frames -pix_fmt "${fmt%%:*}" \
            -f rawvideo "$work/$size.${fmt##*:}"
    done
done

# Our rates (frames per second): the median of three runs, from the
# benchmark's CSV.
PLEXOR_BENCH_FRAMES=$work "$bench" --benchmark_filter='BM_Deinterlace/.*/lines:0/simd:1' \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv --benchmark_min_time=0.5 2>/dev/null | grep _median > "$work/ours.csv"

# Real time of an ffmpeg run in seconds, the best of three.
ffmpeg_time() { # size pix_fmt file filter
    for i in 1 2 3; do
        ffmpeg -hide_banner -nostats -benchmark -threads 1 -filter_threads 1 \
            -f rawvideo -pix_fmt "$2" -s "$1" -stream_loop $((loops - 1)) -i "$3" \
            -vf "$4" -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p'
    done | sort -n | head -n 1
}

total=$((frames * loops))
printf '%-10s %-4s %10s %10s %10s %12s %12s\n' size fmt ours yadif bwdif ours/yadif ours/bwdif
for size in 1920x1080 720x480; do
    w=${size%x*}; h=${size#*x}
    for kind in yuv rgb; do
        if [ $kind = yuv ]; then pf=yuv422p; flag=1; else pf=gbrp; flag=0; fi
        ours=$(grep "\"BM_Deinterlace/w:$w/h:$h/yuv:$flag/" "$work/ours.csv" | \
               awk -F, '{ for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9.e+]+$/) v = $i } END { print v }')
        # The last numeric column is the fps counter.
        t_null=$(ffmpeg_time "$size" $pf "$work/$size.$pf" null)
        t_yadif=$(ffmpeg_time "$size" $pf "$work/$size.$pf" yadif=mode=send_frame)
        t_bwdif=$(ffmpeg_time "$size" $pf "$work/$size.$pf" bwdif=mode=send_frame)
        awk -v n=$total -v o="$ours" -v tn="$t_null" -v ty="$t_yadif" -v tb="$t_bwdif" \
            -v s=$size -v k=$kind 'BEGIN {
                # Their filter time alone: the run minus reading the same frames.
                fy = n / (ty - tn); fb = n / (tb - tn)
                printf "%-10s %-4s %10.1f %10.1f %10.1f %12.2f %12.2f\n", s, k, o, fy, fb, o / fy, o / fb
                printf "%-10s %-4s %10s %10.1f %10.1f %12.2f %12.2f  (ffmpeg rates including reading)\n", "", "", "", n / ty, n / tb, o / (n / ty), o / (n / tb)
            }'
    done
done
