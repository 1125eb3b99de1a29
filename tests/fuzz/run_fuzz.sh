#!/bin/sh
# Builds the AVI reader fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer), makes a seed corpus with the ffmpeg command
# line, and fuzzes for a bounded time.
#   tests/fuzz/run_fuzz.sh [seconds] [work folder]
set -eu
secs=${1:-180}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${2:-$root/build-fuzz}
command -v clang++ >/dev/null || { echo "clang++ not found: fuzzing skipped"; exit 0; }
mkdir -p "$work/seeds" "$work/corpus" "$work/crashes"

flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$root"
srcs="$here/avi_reader_fuzz.cpp $root/engine/avi_reader.cpp $root/engine/avi_riff.cpp $root/engine/file_sniffer.cpp
      $root/engine/source_info.cpp $root/engine/user_interface.cpp $root/engine/process_options.cpp
      $root/engine/run_control.cpp"
# shellcheck disable=SC2086
clang++ $flags $srcs -o "$work/avi_reader_fuzz" -lpthread
# shellcheck disable=SC2086
clang++ -std=c++20 -O1 -I"$root" "$here/make_odml_seed.cpp" $root/engine/avi_writer.cpp $root/engine/avi_riff.cpp \
    $root/engine/source_info.cpp $root/engine/user_interface.cpp $root/engine/process_options.cpp \
    $root/engine/run_control.cpp -o "$work/make_odml_seed" -lpthread

seed() {
    name=$1; shift
    [ -s "$work/seeds/$name" ] || ffmpeg -nostdin -y -loglevel error "$@" "$work/seeds/$name"
}
seed bgr24.avi -f lavfi -i testsrc2=size=8x6:rate=25 -f lavfi -i sine=sample_rate=8000 -t 0.2 \
    -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 1 -f avi
seed mjpeg.avi -f lavfi -i testsrc2=size=16x16:rate=25 -f lavfi -i sine=sample_rate=8000 -t 0.2 \
    -c:v mjpeg -c:a pcm_s16le -f avi
seed dv.avi -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 1 -c:v dvvideo -pix_fmt yuv411p -f avi
seed pal8.avi -f lavfi -i testsrc2=size=8x8:rate=25 -t 0.1 -c:v rawvideo -pix_fmt rgb555le -f avi
[ -s "$work/seeds/odml.avi" ] || "$work/make_odml_seed" "$work/seeds/odml.avi"

cd "$work/crashes"
"$work/avi_reader_fuzz" -max_total_time="$secs" -max_len=524288 -rss_limit_mb=2048 \
    -artifact_prefix="$work/crashes/" "$work/corpus" "$work/seeds"
