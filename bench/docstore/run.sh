#!/usr/bin/env bash
# Benchmarks velquor-docstore on loopback with wrk (Debian package `wrk`):
#   1. durable PATCH throughput and latency, 32 connections, the game's board-entry body, fsync at commit
#      (the default), and the same without fsync for comparison; signed in as the game is (an anonymous
#      account that claimed the devices it writes), with every failed request counted and reported;
#   2. GET of single documents (the game's name fetch), 32 connections;
#   3. the list of a 10,000-document collection (the game's board load: one answer, no page size);
#   4. the server's memory holding 100,000 documents (and the list of all of them).
# Usage: run.sh PATH/velquor-docstore PATH/docstore_fill     (DURATION=seconds per wrk run, default 10)
set -euo pipefail
exe=${1:?usage: run.sh VELQUOR_DOCSTORE DOCSTORE_FILL}
fill=${2:?usage: run.sh VELQUOR_DOCSTORE DOCSTORE_FILL}
here=$(cd "$(dirname "$0")" && pwd)
duration=${DURATION:-10}
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 1; }
work=$(mktemp -d -t docstore-bench-XXXXXX)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

start_server() {  # NAME [extra flags]
  local name=$1; shift
  "$exe" --port 0 --rate-limit 0 --data "$work/$name.db" --log "$work/$name.log" "$@" > "$work/$name.out" &
  pid=$!
  for _ in $(seq 100); do grep -q listening "$work/$name.out" 2>/dev/null && break; sleep 0.05; done
  port=$(sed -nE 's/.*:([0-9]+)$/\1/p' "$work/$name.out")
  [ -n "$port" ] || { echo "the server did not start"; exit 1; }
}
stop_server() { kill -TERM "$pid"; wait "$pid" || true; pid=""; }
rss() { awk -v k="$1" '$1 == k":" {printf "%.1f MiB", $2 / 1024}' "/proc/$pid/status"; }
field() { sed -nE "s/.*$1=([0-9.]+).*/\1/p"; }
failures=0
# wrk counts answers that are not 2xx/3xx and socket errors apart from requests: a run whose writes
# were refused (403) would otherwise pass for throughput. Every error is reported and fails the run.
errors_of() {
  local r=$1 n=0 k
  for k in errors_status errors_connect errors_read errors_write errors_timeout; do
    n=$((n + $(echo "$r" | field "$k")))
  done
  echo "$n"
}
report_errors() {
  local n
  n=$(errors_of "$1")
  if [ "$n" != 0 ]; then echo "   ERRORS: $n requests failed (non-2xx or socket errors)"; failures=$((failures + n)); else echo "   errors: 0"; fi
}
# Signs up and claims the devices bench0000000 ... of patch.lua, as the game does before it writes;
# exports TOKEN for wrk.
sign_in() {
  local out
  out=$("$fill" "$port" velquor leaderboardData 10000 32 --prefix bench --claim-only)
  TOKEN=$(echo "$out" | sed -n 's/^TOKEN //p')
  export TOKEN
  echo "   signed in; $(echo "$out" | grep CLAIM)"
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(uname -r)"
echo "server: $exe (threads: default; rate limit off; access log to a file)"
echo

echo "== 1. PATCH, 32 connections, ${duration} s, fsync at commit (default), signed in =="
start_server durable
sign_in
r=$(DOCS=10000 wrk -t4 -c32 -d"${duration}s" -s "$here/patch.lua" "http://127.0.0.1:$port" | grep RESULT)
echo "$r"
echo "   acknowledged writes/s: $(echo "$r" | field rps)   p50 $(echo "$r" | field p50_ms) ms   p99 $(echo "$r" | field p99_ms) ms"
report_errors "$r"
echo
echo "== 2. GET of one document, 32 connections, ${duration} s =="
r=$(DOCS=10000 wrk -t4 -c32 -d"${duration}s" -s "$here/get.lua" "http://127.0.0.1:$port" | grep RESULT)
echo "$r"
echo "   reads/s: $(echo "$r" | field rps)   p50 $(echo "$r" | field p50_ms) ms   p99 $(echo "$r" | field p99_ms) ms"
report_errors "$r"
stop_server
echo
echo "== 1b. PATCH as in 1, --no-fsync (development) =="
start_server nofsync --no-fsync
sign_in
r=$(DOCS=10000 wrk -t4 -c32 -d"${duration}s" -s "$here/patch.lua" "http://127.0.0.1:$port" | grep RESULT)
echo "$r"
report_errors "$r"
stop_server
echo

echo "== 3. list of a 10,000-document collection (one answer) =="
start_server list
"$fill" "$port" velquor leaderboardData 10000 32 | grep -v '^TOKEN'
url="http://127.0.0.1:$port/v1/projects/velquor/databases/(default)/documents/leaderboardData"
n=$(curl -s "$url" | grep -c '"name":')
[ "$n" = 10000 ] || { echo "expected 10000 documents in the answer, got $n"; exit 1; }
times=()
for _ in $(seq 21); do times+=("$(curl -s -o /dev/null -w '%{time_total}' "$url")"); done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | sed -n 11p); p90=$(echo "$sorted" | sed -n 19p); worst=$(echo "$sorted" | tail -1)
size=$(curl -s -o /dev/null -w '%{size_download}' "$url")
echo "   documents: $n   answer: $((size / 1024)) KiB   time (21 runs, curl time_total): median $(awk -v t="$median" 'BEGIN {printf "%.1f", t * 1000}') ms, p90 $(awk -v t="$p90" 'BEGIN {printf "%.1f", t * 1000}') ms, max $(awk -v t="$worst" 'BEGIN {printf "%.1f", t * 1000}') ms"
echo "   server memory: VmRSS $(rss VmRSS), peak VmHWM $(rss VmHWM)"
stop_server
echo

echo "== 4. memory at 100,000 documents =="
start_server mem
echo "   server memory at start: VmRSS $(rss VmRSS)"
"$fill" "$port" velquor "weeklyLeaderboard/2025-W24/collectibles" 100000 32 | grep -v '^TOKEN'
echo "   after writing 100,000 documents: VmRSS $(rss VmRSS), peak VmHWM $(rss VmHWM)"
url="http://127.0.0.1:$port/v1/projects/velquor/databases/(default)/documents/weeklyLeaderboard/2025-W24/collectibles"
t=$(curl -s -o "$work/all.json" -w '%{time_total}' "$url")
echo "   list of all 100,000 in one answer: $(awk -v t="$t" 'BEGIN {printf "%.0f", t * 1000}') ms, $(( $(stat -c %s "$work/all.json") / 1048576 )) MiB, $(grep -c '"name":' "$work/all.json") documents"
echo "   after the list: VmRSS $(rss VmRSS), peak VmHWM $(rss VmHWM)"
stop_server
echo "   database file after a clean stop: $(( $(stat -c %s "$work/mem.db") / 1048576 )) MiB"
echo
if [ "$failures" != 0 ]; then echo "FAILED: $failures requests were not served"; exit 1; fi
echo "all requests served"
