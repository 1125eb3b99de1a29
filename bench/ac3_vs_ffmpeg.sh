#!/usr/bin/env bash
# Decode speed of the AC-3 decoder against ffmpeg's on the same stream:
# 600 s of 5.1 sound at 448 kb/s made by ffmpeg, decoded by ours in 2 KB
# pieces to 16-bit stereo (ac3_bench) and by `ffmpeg -i X -f null -`.  Both
# are measured in alternation, ROUNDS rounds, and the medians of the
# real-time factors and of their ratio are printed, so that load from other
# programs falls on both alike.  Both count processor time (ffmpeg's user and
# system time, the benchmark's CPU time), which a busy machine disturbs less
# than the clock.
# Usage: bench/ac3_vs_ffmpeg.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
bench="$build/bench/ac3_bench"
export AC3_BENCH_DIR=${AC3_BENCH_DIR:-/tmp/plexor-ac3-bench}
file="$AC3_BENCH_DIR/surround448.ac3"
seconds=600
[ -x "$bench" ] || { echo "no $bench (build with benchmarks first)" >&2; exit 1; }

# Ours: seconds of sound per second (also makes the stream once).
ours_rt() {
    "$bench" --benchmark_filter=BM_DecodeAc3 --benchmark_min_time=2 --benchmark_format=json |
        python3 -c 'import json, sys; print(json.load(sys.stdin)["benchmarks"][0]["realtime"])'
}

ffmpeg_rt() {
    local t
    t=$(ffmpeg -nostdin -benchmark -i "$file" -f null - 2>&1 |
        sed -n 's/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{print $1 + $2}')
    python3 -c "print($seconds / $t)"
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

ours_all=() theirs_all=() ratios=()
for _ in $(seq "$rounds"); do
    o=$(ours_rt)
    f=$(ffmpeg_rt)
    ours_all+=("$o")
    theirs_all+=("$f")
    ratios+=("$(python3 -c "print($o / $f)")")
done
printf '%-22s %14s %14s %14s\n' stream "ours x real" "ffmpeg x real" "median ratio"
printf '%-22s %14.0f %14.0f %14.2f\n' "5.1 448k, 600 s" \
    "$(printf '%s\n' "${ours_all[@]}" | median)" "$(printf '%s\n' "${theirs_all[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
