#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on) into
# build-fuzz/, and with "run" runs one for the given seconds (default 600) on its seed corpus:
#   fuzz/build.sh                      # build
#   fuzz/build.sh run leaderboard 600  # fuzz the leaderboard scans for ten minutes
# Not part of CI: a finding is a crash file in build-fuzz/ to turn into a test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-fuzz
mkdir -p "$out"
CXX=${CXX:-clang++}
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root")
"$CXX" "${flags[@]}" "$root/fuzz/leaderboard_scan_fuzz.cpp" "$root/Scripts/LeaderBoard/LeaderboardWire.cpp" \
  -o "$out/leaderboard_scan_fuzz"
if [ "${1:-}" = run ]; then
  target=${2:-leaderboard}
  seconds=${3:-600}
  corpus=$out/corpus-$target
  mkdir -p "$corpus"
  cp -n "$root"/fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  cd "$out"
  "./${target}_scan_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=5 "$corpus"
fi
