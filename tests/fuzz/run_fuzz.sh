#!/bin/sh
# Builds a fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer over the whole engine) and fuzzes it for a
# bounded time, seeded with its committed corpus.
#   tests/fuzz/run_fuzz.sh [target] [seconds] [work folder]
# target is a name of tests/fuzz/corpus/ (default avi_reader).  Inputs that
# fail land in <work>/crashes/: minimise one (-minimize_crash=1), fix the
# fault, and commit the input as tests/fuzz/corpus/<target>/crash-<what>, so
# that the corpus replay keeps it fixed.
set -eu
target=${1:-avi_reader}
secs=${2:-180}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${3:-$root/build-fuzz}
command -v clang++ >/dev/null || { echo "clang++ not found: fuzzing skipped"; exit 0; }
[ -d "$here/corpus/$target" ] || { echo "no corpus folder for $target"; exit 2; }

cmake -S "$root" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DPLEXOR_FUZZ=ON -DPLEXOR_BENCH=OFF >/dev/null
cmake --build "$work" --target "${target}_fuzz"

mkdir -p "$work/corpus-$target" "$work/crashes"
cd "$work/crashes"
"$work/bin/${target}_fuzz" -max_total_time="$secs" -max_len=524288 -rss_limit_mb=2048 \
    -artifact_prefix="$work/crashes/" "$work/corpus-$target" "$here/corpus/$target"
