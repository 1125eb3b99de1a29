#!/bin/sh
# Speed of the general route: a DV25 NTSC QuickTime movie with sound
# (1800 frames) converted with deinterlacing into QuickTime output and into
# AVI output by plexor_run, against ffmpeg doing the same work (yadif, the
# DV encoder, the sound copied), with ffmpeg's default threads and on one
# thread.  Prints the best of three real times, our time as a ratio to
# ffmpeg's (below 1: we are faster) and our peak memory.
#
# usage: bench/general_vs_ffmpeg.sh [build-dir] [frames]
set -eu
build=${1:-build}
frames=${2:-1800}
run="$build/bin/plexor_run"
[ -x "$run" ] || { echo "no $run: build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg not found" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

ffmpeg -v error -f lavfi -i "testsrc2=size=720x480:rate=60000/1001,tinterlace=mode=interleave_top" \
    -f lavfi -i sine=sample_rate=48000 -frames:v "$frames" -c:v dvvideo -pix_fmt yuv411p \
    -c:a pcm_s16le -ac 2 -shortest "$work/src.mov"

# Deinterlace on; the second file also asks for QuickTime output.
options() { # file always-make-quicktime
    {
        echo "This file prevents the quick-start guide from appearing, and stores options."
        echo "0 0 1 0 0 0 50 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 0 0 $2 1 0 0 1440 1080 "
        echo
    } > "$1"
}
options "$work/avi.opts" 0
options "$work/mov.opts" 1

best() { sort -n | head -n 1; }
# Prints "seconds kilobytes" of one run of the command.
measure() { # command...
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time"
}

for output in mov avi; do
    ours=""
    peak=0
    for i in 1 2 3; do
        set -- $(measure "$run" --options "$work/$output.opts" "$work/src.mov")
        ours="$ours$1
"
        [ "$2" -gt "$peak" ] && peak=$2
    done
    ours=$(printf '%s' "$ours" | best)
    rm -f "$work/newmovie.$output"
    for threads in default 1; do
        if [ "$threads" = 1 ]; then t="-threads 1"; f="-filter_threads 1"; else t=""; f=""; fi
        theirs=$(for i in 1 2 3; do
            # shellcheck disable=SC2086
            set -- $(measure ffmpeg -y -v error $t $f -i "$work/src.mov" -vf yadif $t \
                -c:v dvvideo -pix_fmt yuv411p -c:a copy "$work/ff.$output")
            echo "$1"
        done | best)
        rm -f "$work/ff.$output"
        ratio=$(echo "scale=3; $ours / $theirs" | bc)
        printf '%s frames into %s: plexor %.2f s (peak %d MB), ffmpeg yadif (threads %s) %.2f s, ratio %s\n' \
            "$frames" "$output" "$ours" $((peak / 1024)) "$threads" "$theirs" "$ratio"
    done
done
