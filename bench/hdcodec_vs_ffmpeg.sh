#!/usr/bin/env bash
# Decode speed of the HD codec against ffmpeg's decoder on the same DVCPRO HD
# frames: our frames per second (hdcodec_bench, 1 and 8 workers) as a ratio
# to `ffmpeg -threads 1` and `-threads 8` decoding them to `-f null -`.  The
# two are measured in alternation, five rounds per case, and the medians are
# printed, so that load from other programs falls on both alike.
# Usage: bench/hdcodec_vs_ffmpeg.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
bench="$build/bench/hdcodec_bench"
export HDCODEC_BENCH_DIR=${HDCODEC_BENCH_DIR:-/tmp/plexor-hdcodec-bench}
[ -x "$bench" ] || { echo "no $bench (build with benchmarks first)" >&2; exit 1; }

# Our frames per second for one case (also makes the DIF frames once).
ours_fps() {
    "$bench" --benchmark_filter="^BM_DecodeFrame/$1/$2/" --benchmark_min_time=0.5 --benchmark_format=json |
        python3 -c 'import json, sys; print(json.load(sys.stdin)["benchmarks"][0]["items_per_second"])'
}

# ffmpeg's frames per second: the sequence looped 10 times.
ffmpeg_fps() {
    local file=$1 threads=$2 frame_bytes=$3 frames t
    frames=$(( $(stat -c %s "$file") / frame_bytes * 10 ))
    t=$(ffmpeg -nostdin -benchmark -threads "$threads" -stream_loop 9 -f dv -i "$file" -f null - 2>&1 |
        sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
    python3 -c "print($frames / $t)"
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%-10s %7s %12s %12s %14s\n' sequence threads "ours fps" "ffmpeg fps" "median ratio"
for seq in hd1080_60:480000 hd720_60:240000; do
    name=${seq%%:*}
    bytes=${seq##*:}
    for threads in 1 8; do
        ours_all=() theirs_all=() ratios=()
        for _ in $(seq "$rounds"); do
            o=$(ours_fps "$name" "$threads")
            f=$(ffmpeg_fps "$HDCODEC_BENCH_DIR/$name.dv" "$threads" "$bytes")
            ours_all+=("$o")
            theirs_all+=("$f")
            ratios+=("$(python3 -c "print($o / $f)")")
        done
        printf '%-10s %7d %12.1f %12.1f %14.2f\n' "$name" "$threads" \
            "$(printf '%s\n' "${ours_all[@]}" | median)" "$(printf '%s\n' "${theirs_all[@]}" | median)" \
            "$(printf '%s\n' "${ratios[@]}" | median)"
    done
done
