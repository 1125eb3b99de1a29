#!/bin/sh
# Builds the MPEG reader fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer), makes a seed corpus of small program,
# transport and elementary streams with ffmpeg, and fuzzes for a bounded time.
#   tests/fuzz/run_mpeg_fuzz.sh [seconds] [work folder]
set -eu
secs=${1:-180}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${2:-$root/build-fuzz/mpeg}
command -v clang++ >/dev/null || { echo "clang++ not found: fuzzing skipped"; exit 0; }
mkdir -p "$work/seeds" "$work/corpus" "$work/crashes"

flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$root -I$root/tests"
srcs="$here/mpeg_reader_fuzz.cpp $root/mpeg/stream_reader.cpp $root/mpeg/program_stream.cpp
      $root/mpeg/transport_stream.cpp $root/mpeg/program_audio.cpp $root/mpeg/track_wav.cpp
      $root/mpeg/file_sound_output.cpp $root/engine/user_interface.cpp $root/engine/process_options.cpp
      $root/engine/run_control.cpp"
# shellcheck disable=SC2086
clang++ $flags $srcs -o "$work/mpeg_reader_fuzz" -lpthread

seed() {
    name=$1; shift
    [ -s "$work/seeds/$name" ] || ffmpeg -nostdin -y -loglevel error "$@" "$work/seeds/$name"
}
pic="-f lavfi -i testsrc2=size=32x32:rate=25"
snd="-f lavfi -i sine=sample_rate=48000"
seed ac3.vob $pic $snd -t 0.3 -c:v mpeg2video -c:a ac3 -b:a 32k -ac 1 -f vob
seed lpcm.vob $pic $snd -t 0.3 -c:v mpeg2video -c:a pcm_dvd -f vob
seed two.vob $pic $snd -t 0.3 -map 0:v -map 1:a -map 1:a -c:v mpeg2video -c:a:0 ac3 -c:a:1 ac3 -f vob
seed mp2.ts $pic $snd -t 0.3 -c:v mpeg2video -c:a mp2 -f mpegts -streamid 0:0x810 -streamid 1:0x814
seed other.ts $pic -t 0.2 -c:v mpeg2video -f mpegts
seed es.m2v $pic -t 0.2 -c:v mpeg2video -f mpeg2video

cd "$work/crashes"
"$work/mpeg_reader_fuzz" -max_total_time="$secs" -max_len=262144 -rss_limit_mb=2048 \
    -artifact_prefix="$work/crashes/" "$work/corpus" "$work/seeds"
