#!/usr/bin/env bash
# Compares the reads of two velquor-docstore programs on this machine, run back to back in
# alternating pairs on fresh databases (as pair.sh does for writes): GET of one document (get.lua, 32
# connections) on a quiet server, then GETs (16 connections) while durable PATCHes (patch.lua, 16
# connections, signed in) run beside them. Each run first writes the 10,000 board entries the GETs read.
# Only the figures of one pair compare: the shared disk's speed drifts from minute to minute.
# Usage: readpair.sh A_VELQUOR_DOCSTORE B_VELQUOR_DOCSTORE DOCSTORE_FILL [PAIRS]   (DURATION=seconds, default 10)
set -euo pipefail
a=${1:?usage: readpair.sh A B DOCSTORE_FILL [PAIRS]}
b=${2:?usage: readpair.sh A B DOCSTORE_FILL [PAIRS]}
fill=${3:?usage: readpair.sh A B DOCSTORE_FILL [PAIRS]}
pairs=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
duration=${DURATION:-10}
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 1; }
work=$(mktemp -d -t docstore-readpair-XXXXXX)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
field() { sed -nE "s/.*$1=([0-9.]+).*/\1/p"; }
errors() {
  local n=0 k
  for k in errors_status errors_connect errors_read errors_write errors_timeout; do n=$((n + $(echo "$1" | field "$k"))); done
  echo "$n"
}
failures=0

# One run of EXE; prints "get_rps get_p50 mixed_get_rps mixed_get_p50 mixed_patch_rps errors".
run_one() {
  local exe=$1 name=$2 port out token g m p
  rm -f "$work/$name".db*
  "$exe" --port 0 --rate-limit 0 --data "$work/$name.db" --log "$work/$name.log" > "$work/$name.out" &
  pid=$!
  for _ in $(seq 100); do grep -q listening "$work/$name.out" 2>/dev/null && break; sleep 0.05; done
  port=$(sed -nE 's/.*:([0-9]+)$/\1/p' "$work/$name.out")
  [ -n "$port" ] || { echo "$exe did not start" >&2; exit 1; }
  out=$("$fill" "$port" velquor leaderboardData 10000 32 --prefix bench --claim-only)
  token=$(echo "$out" | sed -n 's/^TOKEN //p')
  TOKEN=$token DOCS=10000 wrk -t4 -c32 -d3s -s "$here/patch.lua" "http://127.0.0.1:$port" > /dev/null
  g=$(DOCS=10000 wrk -t4 -c32 -d"${duration}s" -s "$here/get.lua" "http://127.0.0.1:$port" | grep RESULT)
  TOKEN=$token DOCS=10000 wrk -t2 -c16 -d"${duration}s" -s "$here/patch.lua" "http://127.0.0.1:$port" > "$work/patch.txt" &
  local wp=$!
  m=$(DOCS=10000 wrk -t2 -c16 -d"${duration}s" -s "$here/get.lua" "http://127.0.0.1:$port" | grep RESULT)
  wait "$wp"
  p=$(grep RESULT "$work/patch.txt")
  kill -TERM "$pid"; wait "$pid" || true; pid=""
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
