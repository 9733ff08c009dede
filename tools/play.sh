#!/usr/bin/env bash
# Builds Velquor (installing missing Debian packages first) and starts it. Arguments go to the game,
# e.g. `tools/play.sh --headless --seconds 30` or `tools/play.sh --width 1080 --height 1920`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh" play
jobs="$(nproc 2>/dev/null || echo 2)"
# -O2 as CI builds: g++ 12 at -O3 prints false restrict warnings from inside libstdc++.
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-release" --target velquor velquor-docstore -j"$jobs"
exec "$root/build-release/app/velquor" "$@"
