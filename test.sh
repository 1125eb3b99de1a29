#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in a normal
# build (build/) and under AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/); then the tests of threaded code a third time under
# ThreadSanitizer (build-tsan/).  Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 900)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLEXOR_SANITIZE=ON -DPLEXOR_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 1800)

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLEXOR_SANITIZE_THREAD=ON -DPLEXOR_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs"
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
(cd build-tsan && ctest --output-on-failure -j "$jobs" --timeout 1800)
