#!/usr/bin/env bash
# Compares the durable PATCH throughput of two velquor-docstore programs (an older build and this one,
# say) on this machine: the load of run.sh's first step (patch.lua, signed in, 32 connections, fsync at
# commit, 10,000 board entries rewritten at random), the two run one right after the other, PAIRS
# times, alternating which goes first, each on a fresh database. The disk's speed varies a lot from
# minute to minute on a shared machine; only the two figures of one pair compare.
# Usage: pair.sh A_VELQUOR_DOCSTORE B_VELQUOR_DOCSTORE DOCSTORE_FILL [PAIRS]   (DURATION=seconds, default 10)
set -euo pipefail
usage="usage: pair.sh A B DOCSTORE_FILL [PAIRS]"
# shellcheck source=pair-lib.sh
source "$(dirname "$0")/pair-lib.sh"

# One durable PATCH run of EXE; prints "rps p50 p99 errors".
run_one() {
  local r
  start_server "$1" "$2"
  r=$(TOKEN=$token DOCS=10000 wrk -t4 -c32 -d"${duration}s" -s "$here/patch.lua" "http://127.0.0.1:$port" | grep RESULT)
  stop_server
  echo "$(echo "$r" | field rps) $(echo "$r" | field p50_ms) $(echo "$r" | field p99_ms) $(errors "$r")"
}

echo "machine: $(nproc) cores; A: $a; B: $b; ${duration} s per run"
printf '%-5s %-28s %-28s %s\n' pair "A writes/s (p50, p99 ms)" "B writes/s (p50, p99 ms)" "load (1 min)"
for i in $(seq "$pairs"); do
  if [ $((i % 2)) = 1 ]; then ra=$(run_one "$a" a); rb=$(run_one "$b" b); else rb=$(run_one "$b" b); ra=$(run_one "$a" a); fi
  read -r ar ap5 ap9 ae <<< "$ra"
  read -r br bp5 bp9 be <<< "$rb"
  failures=$((failures + ae + be))
  printf '%-5s %-28s %-28s %s\n' "$i" "$(printf '%.0f (%s, %s)' "$ar" "$ap5" "$ap9")" "$(printf '%.0f (%s, %s)' "$br" "$bp5" "$bp9")" \
    "$(cut -d' ' -f1 /proc/loadavg)"
  [ "$ae" = 0 ] && [ "$be" = 0 ] || echo "      ERRORS: A $ae, B $be requests failed"
done
if [ "$failures" != 0 ]; then echo "FAILED: $failures requests were not served"; exit 1; fi
echo "all requests served"
