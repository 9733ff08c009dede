#!/usr/bin/env bash
# Hostile load against velquor-docstore on loopback (bounded: each step ends by itself):
#   1. 2,000 slow connections (headers at one byte a second, reopened when cut off) while 32 normal
#      clients write, against a quiet run of the same 32 clients;
#   2. 100 connections each sending 32 MiB of small headers: the server's memory;
#   3. 1,000 concurrent writers for 60 s: errors, lost writes, latency, /healthz, the WAL's peak size.
# Usage: hostile.sh PATH/velquor-docstore PATH/docstore_hostile
#   SECONDS_SLOW (default 20), SLOW (2000), FLOOD_CONNS (100), FLOOD_MIB (32), WRITERS (1000), SECONDS_WRITERS (60)
set -euo pipefail
exe=${1:?usage: hostile.sh VELQUOR_DOCSTORE DOCSTORE_HOSTILE}
tool=${2:?usage: hostile.sh VELQUOR_DOCSTORE DOCSTORE_HOSTILE}
slow=${SLOW:-2000}; secs=${SECONDS_SLOW:-20}; fconns=${FLOOD_CONNS:-100}; fmib=${FLOOD_MIB:-32}
writers=${WRITERS:-1000}; wsecs=${SECONDS_WRITERS:-60}
need=$((slow > writers ? slow : writers))
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt $((need + 200)) ]; then
  ulimit -n $((need + 200)) 2>/dev/null || { echo "the open-file limit ($(ulimit -n)) is below $((need + 200)): lower SLOW/WRITERS"; exit 1; }
fi
work=$(mktemp -d -t docstore-hostile-XXXXXX)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
start_server() {  # NAME [extra flags]
  local name=$1; shift
  "$exe" --port 0 --rate-limit 0 --open --data "$work/$name.db" --log "$work/$name.log" "$@" > "$work/$name.out" &
  pid=$!
  for _ in $(seq 100); do grep -q listening "$work/$name.out" 2>/dev/null && break; sleep 0.05; done
  port=$(sed -nE 's/.*:([0-9]+)$/\1/p' "$work/$name.out")
  [ -n "$port" ] || { echo "the server did not start"; exit 1; }
}
stop_server() { kill -TERM "$pid"; wait "$pid" || true; pid=""; }

echo "machine: $(nproc) cores, open-file limit $(ulimit -n)"
echo "== 1. quiet: 32 writers, ${secs} s =="
start_server quiet; "$tool" quiet "$port" "$pid" "$secs" 32; stop_server
echo "== 1. ${slow} slow connections + 32 writers, ${secs} s =="
start_server slow; "$tool" slow "$port" "$pid" "$slow" "$secs" 32; stop_server
echo "== 2. ${fconns} connections x ${fmib} MiB of headers =="
start_server flood; "$tool" headers "$port" "$pid" "$fconns" "$fmib"; stop_server
echo "== 3. ${writers} concurrent writers, ${wsecs} s =="
start_server writers; "$tool" writers "$port" "$pid" "$writers" "$wsecs" "$work/writers.db-wal"; stop_server
