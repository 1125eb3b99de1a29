#!/bin/sh
# Builds the MPEG-2 video decoder's fuzz target with clang (libFuzzer, and
# AddressSanitizer and UndefinedBehaviorSanitizer over the whole build),
# makes a seed corpus of small streams with the ffmpeg command line, and
# fuzzes for a bounded time.
#   tests/fuzz/run_mpeg_video_fuzz.sh [seconds] [work folder]
set -eu
secs=${1:-180}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${2:-$root/build-fuzz}
command -v clang++ >/dev/null || { echo "clang++ not found: fuzzing skipped"; exit 0; }

cmake -S "$root" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DPLEXOR_FUZZ=ON -DPLEXOR_SANITIZE=ON -DPLEXOR_BENCH=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$work" --target mpeg_video_fuzz

seeds=$work/seeds-mpeg-video
mkdir -p "$seeds" "$work/corpus-mpeg-video" "$work/crashes"
seed() {
    name=$1; shift
    [ -s "$seeds/$name" ] || ffmpeg -nostdin -y -loglevel error "$@" "$seeds/$name"
}
seed interlaced.m2v -f lavfi -i testsrc2=size=64x48:rate=30000/1001 -frames:v 6 -c:v mpeg2video \
    -flags +ildct+ilme -g 4 -bf 2 -f mpeg2video
seed tools.m2v -f lavfi -i mandelbrot=size=48x32:rate=25 -frames:v 5 -c:v mpeg2video -alternate_scan 1 \
    -intra_vlc 1 -non_linear_quant 1 -qmax 28 -g 3 -bf 1 -f mpeg2video
seed chroma422.m2v -f lavfi -i testsrc2=size=32x32:rate=25 -frames:v 4 -c:v mpeg2video -pix_fmt yuv422p \
    -f mpeg2video
seed program.vob -f lavfi -i testsrc2=size=32x32:rate=25 -frames:v 3 -c:v mpeg2video -f vob
seed transport.ts -f lavfi -i testsrc2=size=32x32:rate=25 -frames:v 3 -c:v mpeg2video -streamid 0:0x810 -f mpegts

cd "$work/crashes"
"$work/bin/mpeg_video_fuzz" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$work/crashes/" "$work/corpus-mpeg-video" "$seeds"
