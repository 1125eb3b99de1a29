#!/bin/sh
# Whole conversion speed: a DV25 NTSC AVI with sound (300 frames) converted
# with deinterlacing back to DV25 AVI by plexor_run, against ffmpeg doing the
# same work (yadif or bwdif, then the DV encoder), once with ffmpeg's default
# threads and once on one thread throughout.  Prints the best of three real
# times and our time as a ratio to theirs (below 1: we are faster).
#
# usage: bench/convert_vs_ffmpeg.sh [build-dir] [frames]
set -eu
build=${1:-build}
frames=${2:-300}
run="$build/bin/plexor_run"
[ -x "$run" ] || { echo "no $run: build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

ffmpeg -v error -f lavfi -i "testsrc2=size=720x480:rate=60000/1001,tinterlace=mode=interleave_top" \
    -f lavfi -i sine=sample_rate=48000 -frames:v "$frames" -c:v dvvideo -pix_fmt yuv411p \
    -c:a pcm_s16le -ac 2 -shortest "$work/src.avi"

opts="$work/noguide"
{
    echo "This file prevents the quick-start guide from appearing, and stores options."
    echo "0 0 1 0 0 0 50 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 1440 1080 "
    echo
} > "$opts"

best() { sort -n | head -n 1; }
seconds() { # command...
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    echo "$e - $s" | bc
}

ours=$(for i in 1 2 3; do seconds "$run" --options "$opts" "$work/src.avi"; done | best)
for filter in yadif bwdif; do
    for threads in default 1; do
        if [ "$threads" = 1 ]; then t="-threads 1"; f="-filter_threads 1"; else t=""; f=""; fi
        theirs=$(for i in 1 2 3; do
            # shellcheck disable=SC2086
            seconds ffmpeg -y -v error $t $f -i "$work/src.avi" -vf "$filter" $t \
                -c:v dvvideo -pix_fmt yuv411p -c:a copy "$work/ff.avi"
        done | best)
        ratio=$(echo "scale=3; $ours / $theirs" | bc)
        printf '%s frames, deinterlace to DV25: plexor %.3f s, ffmpeg %s (threads %s) %.3f s, ratio %s\n' \
            "$frames" "$ours" "$filter" "$threads" "$theirs" "$ratio"
    done
done
