#!/usr/bin/env bash
# End-to-end speed of whole conversions by plexor_run against ffmpeg doing
# the same job, ffmpeg once on one thread (-threads 1 -filter_threads 1)
# and once with its default threads.  The three commands run in turn, round
# after round, so that load from other programs falls on all alike; the
# figures are medians over the rounds (the ratios are the medians of each
# round's ratio).  Printed for every job: our wall time, ffmpeg's, our wall
# time as a ratio to each (below 1: we are faster), our CPU time (user +
# system) as a ratio to single-threaded ffmpeg's, the cores we kept busy
# (CPU / wall) and the peak memory (resident) of both.
#
# The jobs:
#   dv      DV25 NTSC AVI with sound, deinterlaced, into a DV25 AVI
#   hd      DVCPRO HD 1080i AVI with sound, deinterlaced, into a 1920x1080
#           uncompressed AVI
#   raw     1920x1080 uncompressed AVI, deinterlaced, into uncompressed
#   film    24P film motion on the DV25 AVI (against the dv job's ffmpeg
#           command as a yardstick)
#   mov     DV25 QuickTime movie with sound, deinterlaced, into QuickTime
#   pulldown  3:2 pulldown removal: telecined DV25 AVI into 23.976 DV25
#           (against ffmpeg's detelecine told the pattern)
#
# usage: bench/end_to_end_vs_ffmpeg.sh [build-dir] [rounds] [job...]
# Environment: DV_FRAMES (default 1800) and HD_FRAMES (default 900) set the
# lengths; BENCH_DIR the folder for the media (default /tmp: a disk, as a
# user's would be; the raw job needs about 4 x HD_FRAMES x 6.2 MB there).
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
shift $(($# > 2 ? 2 : $#))
jobs=("$@")
[ ${#jobs[@]} -eq 0 ] && jobs=(dv hd raw film mov pulldown)
dv_frames=${DV_FRAMES:-1800}
hd_frames=${HD_FRAMES:-900}
run=$(realpath "$build/bin/plexor_run")
[ -x "$run" ] || { echo "no $run: build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg not found" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found" >&2; exit 1; }

work=$(mktemp -d "${BENCH_DIR:-/tmp}/plexor-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# Options files: the 33 integers with the given "index=value" changes.
options() { # file index=value...
    local file=$1 v=(0 0 0 0 0 0 50 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 1440 1080) kv
    shift
    for kv in "$@"; do v[${kv%%=*}]=${kv#*=}; done
    {
        echo "This file prevents the quick-start guide from appearing, and stores options."
        echo "${v[*]} "
        echo
    } >"$file"
}
options "$work/deinterlace.opts" 2=1
options "$work/film.opts" 24=1
options "$work/mov.opts" 2=1 27=1
options "$work/pulldown.opts" 23=1

interlaced() { # size
    echo "testsrc2=size=$1:rate=60000/1001,tinterlace=mode=interleave_top"
}
sound=(-f lavfi -i sine=sample_rate=48000:frequency=440)

make_source() { # job
    case $1 in
    dv | film)
        mkdir -p "$work/$1"
        ffmpeg -v error -f lavfi -i "$(interlaced 720x480)" "${sound[@]}" -frames:v "$dv_frames" \
            -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 -shortest "$work/$1/src.avi"
        ;;
    hd)
        mkdir -p "$work/hd"
        ffmpeg -v error -f lavfi -i "$(interlaced 1920x1080),scale=1280:1080:interl=1" "${sound[@]}" \
            -frames:v "$hd_frames" -c:v dvvideo -pix_fmt yuv422p -c:a pcm_s16le -ac 2 -shortest "$work/hd/src.avi"
        ;;
    raw)
        mkdir -p "$work/raw"
        ffmpeg -v error -f lavfi -i "$(interlaced 1920x1080)" -frames:v "$hd_frames" \
            -c:v rawvideo -pix_fmt bgr24 "$work/raw/src.avi"
        ;;
    mov)
        mkdir -p "$work/mov"
        ffmpeg -v error -f lavfi -i "$(interlaced 720x480)" "${sound[@]}" -frames:v "$dv_frames" \
            -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 -shortest "$work/mov/src.mov"
        ;;
    pulldown)
        mkdir -p "$work/pulldown"
        ffmpeg -v error -f lavfi \
            -i "testsrc2=size=720x480:rate=24000/1001,telecine=pattern=23:first_field=bottom" "${sound[@]}" \
            -frames:v "$dv_frames" -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 -shortest \
            "$work/pulldown/src.avi"
        ;;
    esac
}

# The job's pieces: our options, our source, our result, ffmpeg's filter
# and output arguments, ffmpeg's output file.
describe() { # job
    case $1 in
    dv) opts=deinterlace src=dv/src.avi ours=dv/newmovie.avi
        theirs=(-vf yadif -c:v dvvideo -pix_fmt yuv411p -c:a copy) out=ff.avi ;;
    hd) opts=deinterlace src=hd/src.avi ours=hd/newmovie.avi
        theirs=(-vf yadif,scale=1920:1080,format=bgr24 -c:v rawvideo -c:a copy) out=ff.avi ;;
    raw) opts=deinterlace src=raw/src.avi ours=raw/newmovie.avi
        theirs=(-vf yadif -c:v rawvideo -pix_fmt bgr24) out=ff.avi ;;
    film) opts=film src=film/src.avi ours=film/newmovie.avi
        theirs=(-vf yadif -c:v dvvideo -pix_fmt yuv411p -c:a copy) out=ff.avi ;;
    mov) opts=mov src=mov/src.mov ours=mov/newmovie.mov
        theirs=(-vf yadif -c:v dvvideo -pix_fmt yuv411p -c:a copy) out=ff.mov ;;
    pulldown) opts=pulldown src=pulldown/src.avi ours=pulldown/newmovie.avi
        theirs=(-vf detelecine=first_field=bottom:pattern=23 -c:v dvvideo -pix_fmt yuv411p -c:a copy)
        out=ff.avi ;;
    esac
}

# One run: prints "wall cpu peak-kB" and removes what it wrote.
measure() { # output-to-remove command...
    local out=$1
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
        { echo "failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
    rm -f "$out"
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
col() { awk -v c="$1" '{ print $c }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds; DV $dv_frames frames, HD $hd_frames frames"
printf '%-9s %8s %8s %8s %7s %7s %7s %6s %6s %6s %6s\n' job "ours s" "ff1 s" "ffN s" wall/1 wall/N \
    cpu/1 cores "MB" "MB ff1" "MB ffN"
for job in "${jobs[@]}"; do
    make_source "$job"
    describe "$job"
    : >"$work/ours.txt"
    : >"$work/ff1.txt"
    : >"$work/ffn.txt"
    for _ in $(seq "$rounds"); do
        measure "$work/$ours" "$run" --options "$work/$opts.opts" "$work/$src" >>"$work/ours.txt"
        measure "$work/$out" ffmpeg -y -nostdin -v error -threads 1 -filter_threads 1 -i "$work/$src" \
            "${theirs[@]}" -threads 1 "$work/$out" >>"$work/ff1.txt"
        measure "$work/$out" ffmpeg -y -nostdin -v error -i "$work/$src" "${theirs[@]}" "$work/$out" >>"$work/ffn.txt"
    done
    paste -d' ' "$work/ours.txt" "$work/ff1.txt" "$work/ffn.txt" >"$work/all.txt"
    awk '{ print $1 / $4, $1 / $7, $2 / $5, $2 / $1 }' "$work/all.txt" >"$work/ratios.txt"
    printf '%-9s %8.2f %8.2f %8.2f %7.2f %7.2f %7.2f %6.1f %6d %6d %6d\n' "$job" \
        "$(col 1 <"$work/ours.txt" | median)" "$(col 1 <"$work/ff1.txt" | median)" \
        "$(col 1 <"$work/ffn.txt" | median)" \
        "$(col 1 <"$work/ratios.txt" | median)" "$(col 2 <"$work/ratios.txt" | median)" \
        "$(col 3 <"$work/ratios.txt" | median)" "$(col 4 <"$work/ratios.txt" | median)" \
        $(($(col 3 <"$work/ours.txt" | sort -n | tail -n 1) / 1024)) \
        $(($(col 3 <"$work/ff1.txt" | sort -n | tail -n 1) / 1024)) \
        $(($(col 3 <"$work/ffn.txt" | sort -n | tail -n 1) / 1024))
    rm -rf "$work/${src%%/*}"/src.* "$work/$out"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
