#!/usr/bin/env bash
# Benchmarks velquor-docstore's queries over a board of COUNT documents (default 1,000,000), written by
# docstore_fill in 500-write commits to a server started with --open (the rules are not what is
# measured here; run.sh measures signed-in writes):
#   - orderBy(highScore desc) limit 100; the game's board order (collectibleCount desc, highScore desc,
#     __name__ desc) limit 100; count(where highScore > x); the rank of an entry (two counts);
#   - the server's own time of each (its access log), client-side latency beside it;
#   - a 500-write commit (durable);
#   - the server's peak memory (VmHWM) while the whole collection is read in one streamed answer.
# The server keeps the board's composite index (docs/online.md's firestore.indexes.json), as the
# game's deployment does; NO_INDEXES=1 runs it without (the single-field index only).
# Usage: query.sh PATH/velquor-docstore PATH/docstore_fill PATH/docstore_query     (COUNT=..., N=requests)
set -euo pipefail
exe=${1:?usage: query.sh VELQUOR_DOCSTORE DOCSTORE_FILL DOCSTORE_QUERY}
fill=${2:?usage}
query=${3:?usage}
count=${COUNT:-1000000}
n=${N:-200}
work=$(mktemp -d -t docstore-query-XXXXXX)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
collection="weeklyLeaderboard/2025-W24/collectibles"

cat > "$work/indexes.json" <<'EOF'
{"indexes": [
  {"collectionGroup": "collectibles", "queryScope": "COLLECTION", "fields": [
    {"fieldPath": "collectibleCount", "order": "DESCENDING"}, {"fieldPath": "highScore", "order": "DESCENDING"},
    {"fieldPath": "__name__", "order": "ASCENDING"}]}]}
EOF
indexes=(--indexes "$work/indexes.json")
[ "${NO_INDEXES:-0}" = 1 ] && indexes=()

start_server() {
  : > "$work/out"
  "$exe" --port 0 --open --rate-limit 0 --data "$work/q.db" --log "$work/access.log" "${indexes[@]}" > "$work/out" &
  pid=$!
  for _ in $(seq 600); do grep -q listening "$work/out" 2>/dev/null && break; sleep 0.1; done
  port=$(sed -nE 's/.*:([0-9]+)$/\1/p' "$work/out")
  [ -n "$port" ] || { echo "the server did not start"; exit 1; }
}
rss() { awk -v k="$1" '$1 == k":" {printf "%.1f MiB", $2 / 1024}' "/proc/$pid/status"; }
# p50 and p99 of the server's times (ms) of the access-log lines after line $1 whose path ends in $2.
server_times() {
  sleep 1.5  # the log is flushed once a second
  tail -n +"$(($1 + 1))" "$work/access.log" | grep -F "$2 200 " | sed -nE 's/.* ([0-9.]+)ms( "[^"]*")?$/\1/p' | sort -n > "$work/times"
  local k; k=$(wc -l < "$work/times")
  [ "$k" -gt 0 ] || { echo "no times"; return; }
  echo "server p50 $(sed -n "$(( (k + 1) / 2 ))p" "$work/times") ms, p99 $(sed -n "$(( (k * 99 + 99) / 100 ))p" "$work/times") ms ($k requests)"
}
run() {  # MODE REQUESTS PATH-SUFFIX
  local before; before=$(wc -l < "$work/access.log")
  "$query" "$port" velquor "$collection" "$1" "$2"
  echo "   $(server_times "$before" "$3")"
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
start_server
echo "== fill: $count board entries in 500-write commits =="
"$fill" "$port" velquor "$collection" "$count" 8 --open --batch 500
echo "   database: $(( $(stat -c %s "$work/q.db") / 1048576 )) MiB (+ WAL), server VmRSS $(rss VmRSS)"
echo "== orderBy(highScore desc) limit 100 =="
run top "$n" ":runQuery"
echo "== the board's rows: orderBy(collectibleCount desc, highScore desc, __name__) limit 100, select =="
run board "$n" ":runQuery"
echo "== count(where highScore > x), x anywhere =="
run count "$n" ":runAggregationQuery"
echo "== count(where highScore > x), x in the top 1 % =="
run count-top "$n" ":runAggregationQuery"
echo "== the rank of an entry: count(collectibleCount > c) + the tied count (the game's form) =="
run rank "$n" ":runAggregationQuery"
echo "== the board's total: count of the collection =="
run total "$n" ":runAggregationQuery"
echo "== a 500-write commit, durable =="
run commit 20 ":commit"
echo "== the whole collection in one streamed answer =="
# RssAnon is the server's own memory; VmRSS also counts the database pages it maps (file-backed, shared).
echo "   before: RssAnon $(rss RssAnon), VmRSS $(rss VmRSS), peak VmHWM $(rss VmHWM)"
( peak=0; while kill -0 "$pid" 2>/dev/null; do a=$(awk '$1 == "RssAnon:" {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0); [ "${a:-0}" -gt "$peak" ] && peak=$a && echo "$peak" > "$work/anonpeak"; sleep 0.05; done ) &
sampler=$!
run all 2 ":runQuery"
kill "$sampler" 2>/dev/null || true
echo "   after: RssAnon $(rss RssAnon), VmRSS $(rss VmRSS), peak VmHWM $(rss VmHWM); RssAnon peak during the answers $(awk '{printf "%.1f MiB", $1 / 1024}' "$work/anonpeak")"
kill -TERM "$pid"; wait "$pid" || true; pid=""
