#!/usr/bin/env bash
# Compares the reads of two velquor-docstore programs on this machine, run back to back in
# alternating pairs on fresh databases (as pair.sh does for writes): GET of one document (get.lua, 32
# connections) on a quiet server, then GETs (16 connections) while durable PATCHes (patch.lua, 16
# connections, signed in) run beside them. Each run first writes the 10,000 board entries the GETs read.
# Only the figures of one pair compare: the shared disk's speed drifts from minute to minute.
# Usage: readpair.sh A_VELQUOR_DOCSTORE B_VELQUOR_DOCSTORE DOCSTORE_FILL [PAIRS]   (DURATION=seconds, default 10)
set -euo pipefail
usage="usage: readpair.sh A B DOCSTORE_FILL [PAIRS]"
# shellcheck source=pair-lib.sh
source "$(dirname "$0")/pair-lib.sh"

# One run of EXE; prints "get_rps get_p50 mixed_get_rps mixed_get_p50 mixed_patch_rps errors".
run_one() {
  local g m p
  start_server "$1" "$2"
  TOKEN=$token DOCS=10000 wrk -t4 -c32 -d3s -s "$here/patch.lua" "http://127.0.0.1:$port" > /dev/null
  g=$(DOCS=10000 wrk -t4 -c32 -d"${duration}s" -s "$here/get.lua" "http://127.0.0.1:$port" | grep RESULT)
  TOKEN=$token DOCS=10000 wrk -t2 -c16 -d"${duration}s" -s "$here/patch.lua" "http://127.0.0.1:$port" > "$work/patch.txt" &
  local wp=$!
  m=$(DOCS=10000 wrk -t2 -c16 -d"${duration}s" -s "$here/get.lua" "http://127.0.0.1:$port" | grep RESULT)
  wait "$wp"
  p=$(grep RESULT "$work/patch.txt")
  stop_server
  echo "$(echo "$g" | field rps) $(echo "$g" | field p50_ms) $(echo "$m" | field rps) $(echo "$m" | field p50_ms)" \
    "$(echo "$p" | field rps) $(( $(errors "$g") + $(errors "$m") + $(errors "$p") ))"
}

echo "machine: $(nproc) cores; A: $a; B: $b; ${duration} s per run"
printf '%-5s %-4s %-22s %-34s %s\n' pair run "GET/s (p50 ms)" "with writes: GET/s (p50), PATCH/s" "load (1 min)"
for i in $(seq "$pairs"); do
  if [ $((i % 2)) = 1 ]; then ra=$(run_one "$a" a); rb=$(run_one "$b" b); else rb=$(run_one "$b" b); ra=$(run_one "$a" a); fi
  for x in A B; do
    if [ "$x" = A ]; then r=$ra; else r=$rb; fi
    read -r gr gp mr mp pr e <<< "$r"
    failures=$((failures + e))
    printf '%-5s %-4s %-22s %-34s %s\n' "$i" "$x" "$(printf '%.0f (%s)' "$gr" "$gp")" \
      "$(printf '%.0f (%s), %.0f' "$mr" "$mp" "$pr")" "$(cut -d' ' -f1 /proc/loadavg)"
    [ "$e" = 0 ] || echo "      ERRORS: $e requests failed"
  done
done
if [ "$failures" != 0 ]; then echo "FAILED: $failures requests were not served"; exit 1; fi
echo "all requests served"
