#!/bin/sh
# Demultiplexing speed: the video of a program stream read through our
# reader's bit window (build/bin/mpeg_demux, video to /dev/null) against
# `ffmpeg -i X -map 0:v -c copy -f null -` on the same file, in the same run.
# Prints MB/s of each and our rate as a ratio to ffmpeg's.
#
# usage: bench/mpeg_demux_vs_ffmpeg.sh [build-dir] [megabytes]
set -eu
build=${1:-build}
mb=${2:-1024}
tool="$build/bin/mpeg_demux"
[ -x "$tool" ] || { echo "no $tool: build the tests (PLEXOR_TESTS=ON)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# A piece of about 64 MB (high-rate MPEG-2 with AC-3 and LPCM), repeated
# end to end: packs stand on their own, so the copies form one program
# stream of the size asked for.
ffmpeg -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 \
    -t 12 -map 0:v -map 1:a -map 1:a -c:v mpeg2video -b:v 40M -maxrate 40M -bufsize 4M \
    -c:a:0 ac3 -c:a:1 pcm_dvd -ac 2 -f vob "$work/piece.vob"
piece=$(stat -c %s "$work/piece.vob")
copies=$(( (mb * 1048576 + piece - 1) / piece ))
i=0
while [ $i -lt $copies ]; do cat "$work/piece.vob"; i=$((i + 1)); done > "$work/big.vob"
bytes=$(stat -c %s "$work/big.vob")
cat "$work/big.vob" > /dev/null   # in the page cache for both

# Best of three real times, in seconds.
best() {
    for i in 1 2 3; do
        s=$(date +%s.%N); "$@" > /dev/null 2>&1; e=$(date +%s.%N)
        echo "$s $e" | awk '{ print $2 - $1 }'
    done | sort -n | head -n 1
}
ours=$(best "$tool" "$work/big.vob" /dev/null)
theirs=$(best ffmpeg -nostdin -v error -i "$work/big.vob" -map 0:v -c copy -f null -)
awk -v b="$bytes" -v o="$ours" -v t="$theirs" 'BEGIN {
    printf "%-22s %10s %10s\n", "", "seconds", "MB/s"
    printf "%-22s %10.3f %10.1f\n", "mpeg_demux", o, b / 1048576 / o
    printf "%-22s %10.3f %10.1f\n", "ffmpeg -c copy", t, b / 1048576 / t
    printf "ratio (ours / ffmpeg): %.2f on %.0f MB\n", t / o, b / 1048576
}'
