#!/usr/bin/env bash
# Installs what is missing, builds Plexor and starts it: ./run.sh [MOVIE]
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
exec build/bin/plexor "$@"
