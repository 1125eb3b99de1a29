#!/bin/sh
# Builds the AC-3 decoder fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer), makes a seed corpus of AC-3 streams with the
# ffmpeg command line, and fuzzes for a bounded time.
#   tests/fuzz/run_ac3_fuzz.sh [seconds] [work folder]
set -eu
secs=${1:-180}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${2:-$root/build-fuzz-ac3}
command -v clang++ >/dev/null || { echo "clang++ not found: fuzzing skipped"; exit 0; }
mkdir -p "$work/seeds" "$work/corpus" "$work/crashes" "$work/gen"

# The decoder's tables are generated from their table file.
cmake -DIN="$root/mpeg/ac3-tables.tsv" -DOUT="$work/gen/ac3_tables_data.cpp" -P "$root/mpeg/ac3_tables_gen.cmake"
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -DPLEXOR_LIBFUZZER -I$root -I$root/tests"
# shellcheck disable=SC2086
clang++ $flags "$here/ac3_decoder_fuzz.cpp" "$root"/mpeg/ac3_*.cpp "$work/gen/ac3_tables_data.cpp" \
    -o "$work/ac3_decoder_fuzz" -lpthread

# A first byte for the piece size and tracks, then the stream.
seed_ac3() {
    name=$1; shift
    [ -s "$work/seeds/$name" ] && return
    ffmpeg -nostdin -y -loglevel error "$@" -f ac3 "$work/gen/$name"
    { printf '\045'; head -c 4000 "$work/gen/$name"; } > "$work/seeds/$name"
}
seed_ac3 stereo.ac3 -f lavfi -i "aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*900*t):d=0.2" -c:a ac3 -b:a 192k
seed_ac3 surround.ac3 -f lavfi -i "aevalsrc=0.3*sin(2*PI*440*t):d=0.2:c=5.1(side)" -c:a ac3 -b:a 448k
seed_ac3 mono32k.ac3 -f lavfi -i "aevalsrc=0.3*sin(2*PI*440*t):s=32000:d=0.3" -c:a ac3 -b:a 32k
seed_ac3 r44.ac3 -f lavfi -i "aevalsrc=0.3*sin(2*PI*440*t):s=44100:d=0.2:c=3.0" -c:a ac3 -b:a 96k

cd "$work/crashes"
"$work/ac3_decoder_fuzz" -max_total_time="$secs" -max_len=8192 -rss_limit_mb=2048 \
    -artifact_prefix="$work/crashes/" "$work/corpus" "$work/seeds"
