#!/usr/bin/env bash
# Decode speed of our MPEG-2 video decoder against ffmpeg's, both on one
# thread, on the same streams: our frames per second (mpeg2_video_bench) as a
# ratio to `ffmpeg -threads 1 -i X -f null -`.  Both count processor time
# (ffmpeg's user and system time, the benchmark's CPU time), which a busy
# machine disturbs less than the clock; ffmpeg's includes its start-up.  The
# two are measured in alternation, five rounds per stream, and the medians
# are printed.
# Usage: bench/mpeg2_video_vs_ffmpeg.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
bench="$build/bench/mpeg2_video_bench"
export MPEG2_BENCH_DIR=${MPEG2_BENCH_DIR:-/tmp/plexor-mpeg2-bench}
[ -x "$bench" ] || { echo "no $bench (build with benchmarks first)" >&2; exit 1; }

ours_fps() {
    "$bench" --benchmark_filter="^BM_DecodeStream/$1\$" --benchmark_min_time=1 --benchmark_format=json |
        python3 -c 'import json, sys; print(json.load(sys.stdin)["benchmarks"][0]["items_per_second"])'
}

# ffmpeg's frames per second: the stream decoded 5 times over.
ffmpeg_fps() {
    local file=$1 frames t
    frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$file")
    t=$(ffmpeg -nostdin -benchmark -threads 1 -stream_loop 4 -i "$file" -f null - 2>&1 |
        sed -n 's/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{print $1 + $2}')
    python3 -c "print($frames * 5 / $t)"
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

ours_fps hd1080i_25m >/dev/null   # makes the streams
printf '%-14s %12s %12s %14s\n' stream "ours fps" "ffmpeg fps" "median ratio"
for name in hd1080i_25m sd480i_6m; do
    ours_all=() theirs_all=() ratios=()
    for _ in $(seq "$rounds"); do
        o=$(ours_fps "$name")
        f=$(ffmpeg_fps "$MPEG2_BENCH_DIR/$name.m2v")
        ours_all+=("$o")
        theirs_all+=("$f")
        ratios+=("$(python3 -c "print($o / $f)")")
    done
    printf '%-14s %12.1f %12.1f %14.2f\n' "$name" \
        "$(printf '%s\n' "${ours_all[@]}" | median)" "$(printf '%s\n' "${theirs_all[@]}" | median)" \
        "$(printf '%s\n' "${ratios[@]}" | median)"
done
