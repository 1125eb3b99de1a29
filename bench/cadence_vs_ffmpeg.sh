#!/bin/sh
# Speed of 3:2 pulldown removal: 300 telecined frames (with sound) made by
# ffmpeg, at 720 x 480 as DV25 (back to DV25) and at 1920 x 1080 as MJPEG
# (to uncompressed RGB), removed by plexor_run and by ffmpeg's detelecine
# (told the pattern and the first field) and fieldmatch,decimate (which find
# the cadence themselves) writing the same kind of output.  Prints the best
# of three real times and our time as a ratio to theirs (below 1: we are
# faster); then, on a lossless 720 x 486 file, how many of the 40 film
# frames each gives back exactly.
#
# usage: bench/cadence_vs_ffmpeg.sh [build-dir] [frames]
set -eu
build=${1:-build}
frames=${2:-300}
run="$build/bin/plexor_run"
[ -x "$run" ] || { echo "no $run: build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg not found" >&2; exit 1; }

# Large uncompressed outputs: in memory when there is room.
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/cadence-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

film=$((frames * 4 / 5))
opts="$work/noguide"
{
    echo "This file prevents the quick-start guide from appearing, and stores options."
    echo "0 0 0 0 0 0 50 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 1 0 0 0 0 1 0 0 1440 1080 "
    echo
} > "$opts"

best() { sort -n | head -n 1; }
seconds() { # command...
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    echo "$e - $s" | bc
}

compare() { # label source first-field ffmpeg-output-args...
    label=$1 src=$2 field=$3
    shift 3
    mkdir -p "$work/ours"
    cp "$src" "$work/ours/src.avi"
    ours=$(for i in 1 2 3; do seconds "$run" --options "$opts" "$work/ours/src.avi"; rm -f "$work/ours/newmovie.avi"; done | best)
    for filter in "detelecine=first_field=$field:pattern=23" "fieldmatch,decimate"; do
        theirs=$(for i in 1 2 3; do
            seconds ffmpeg -y -v error -i "$src" -vf "$filter" "$@" -c:a copy "$work/ff.avi"
            rm -f "$work/ff.avi"
        done | best)
        ratio=$(echo "scale=3; $ours / $theirs" | bc)
        printf '%s, %s frames, 3:2 removal: plexor %.3f s, ffmpeg %s %.3f s, ratio %s\n' \
            "$label" "$frames" "$ours" "$filter" "$theirs" "$ratio"
    done
    rm -rf "$work/ours"
}

ffmpeg -v error -f lavfi -i "testsrc2=size=720x480:rate=24000/1001,trim=end_frame=$film,telecine=pattern=23:first_field=bottom" \
    -f lavfi -i sine=sample_rate=48000 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 -shortest "$work/sd.avi"
compare "720x480 DV25" "$work/sd.avi" bottom -c:v dvvideo -pix_fmt yuv411p
rm -f "$work/sd.avi"

ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=24000/1001,trim=end_frame=$film,telecine=pattern=23:first_field=top" \
    -f lavfi -i sine=sample_rate=48000 -c:v mjpeg -q:v 2 -c:a pcm_s16le -ac 2 -shortest "$work/hd.avi"
compare "1920x1080 MJPEG" "$work/hd.avi" top -c:v rawvideo -pix_fmt bgr24
rm -f "$work/hd.avi"

# Exactness on a lossless file: film frames given back unchanged.
ffmpeg -v error -f lavfi -i "testsrc2=size=720x486:rate=24000/1001,trim=end_frame=40" -c:v rawvideo -pix_fmt bgr24 "$work/film.avi"
ffmpeg -v error -i "$work/film.avi" -vf format=gbrp,telecine=pattern=23:first_field=bottom,format=bgr24 \
    -c:v rawvideo -pix_fmt bgr24 "$work/tc.avi"
md5s() { ffmpeg -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#' | awk -F, '{print $6}' | sort; }
md5s "$work/film.avi" > "$work/film.md5"
exact() { md5s "$1" | comm -12 - "$work/film.md5" | wc -l; }
mkdir -p "$work/ours"
cp "$work/tc.avi" "$work/ours/src.avi"
"$run" --options "$opts" "$work/ours/src.avi" >/dev/null 2>&1
printf 'lossless 720x486, film frames given back exactly (of 40): plexor %s' "$(exact "$work/ours/newmovie.avi")"
for filter in "format=gbrp,detelecine=first_field=bottom:pattern=23,format=bgr24" "format=gbrp,fieldmatch,decimate,format=bgr24"; do
    ffmpeg -y -v error -i "$work/tc.avi" -vf "$filter" -c:v rawvideo -pix_fmt bgr24 "$work/ff.avi"
    printf ', ffmpeg %s %s' "$filter" "$(exact "$work/ff.avi")"
done
echo
