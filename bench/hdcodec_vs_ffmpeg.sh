#!/usr/bin/env bash
# Decode speed of the HD codec against ffmpeg's decoder on the same DVCPRO HD
# frames, in one run: our frames per second (hdcodec_bench, 1 and 8 workers)
# as a ratio to `ffmpeg -threads 1` and `-threads 8` decoding to `-f null -`.
# Usage: bench/hdcodec_vs_ffmpeg.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
bench="$build/bench/hdcodec_bench"
export HDCODEC_BENCH_DIR=${HDCODEC_BENCH_DIR:-/tmp/plexor-hdcodec-bench}
[ -x "$bench" ] || { echo "no $bench (build with benchmarks first)" >&2; exit 1; }

json=$(mktemp)
trap 'rm -f "$json"' EXIT
# Also makes the DIF frames in $HDCODEC_BENCH_DIR.
"$bench" --benchmark_format=json --benchmark_repetitions=5 --benchmark_report_aggregates_only=true >"$json"

# ffmpeg's frames per second: the sequence looped 10 times, median of 3 runs.
ffmpeg_fps() {
    local file=$1 threads=$2 frame_bytes=$3 frames runs=()
    frames=$(( $(stat -c %s "$file") / frame_bytes * 10 ))
    for _ in 1 2 3; do
        local t
        t=$(ffmpeg -nostdin -benchmark -threads "$threads" -stream_loop 9 -f dv -i "$file" -f null - 2>&1 |
            sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
        runs+=("$(python3 -c "print($frames / $t)")")
    done
    printf '%s\n' "${runs[@]}" | sort -g | sed -n 2p
}

printf '%-10s %7s %12s %12s %7s\n' sequence threads "ours fps" "ffmpeg fps" ratio
for seq in hd1080_60:480000 hd720_60:240000; do
    name=${seq%%:*}
    bytes=${seq##*:}
    for threads in 1 8; do
        ours=$(python3 - "$json" "$name" "$threads" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
want = "BM_DecodeFrame/%s/%s/real_time_median" % (sys.argv[2], sys.argv[3])
print(next(b["items_per_second"] for b in data["benchmarks"] if b["name"] == want))
PY
)
        theirs=$(ffmpeg_fps "$HDCODEC_BENCH_DIR/$name.dv" "$threads" "$bytes")
        python3 -c "print('%-10s %7d %12.1f %12.1f %7.2f' % ('$name', $threads, $ours, $theirs, $ours / $theirs))"
    done
done
