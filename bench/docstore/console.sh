#!/usr/bin/env bash
# The console's pages on a board of 1,000,000 entries: fills a data file (docstore_console_fill),
# starts velquor-docstore on loopback and times, with curl, the admin API's answers the console's
# boards tab asks for: the first page of 50, pages deep in the board (following page tokens), the
# rank of the last entry, a name search, and the players' summary of the analytics events.
#   console.sh VELQUOR_DOCSTORE DOCSTORE_CONSOLE_FILL [ENTRIES]
set -euo pipefail
exe="${1:?usage: console.sh VELQUOR_DOCSTORE DOCSTORE_CONSOLE_FILL [ENTRIES]}"
fill="${2:?usage: console.sh VELQUOR_DOCSTORE DOCSTORE_CONSOLE_FILL [ENTRIES]}"
entries="${3:-1000000}"
dir="$(mktemp -d)"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT

"$fill" --data "$dir/board.db" --entries "$entries" --players-with-events 3000 --verified 1000
"$exe" --port 0 --data "$dir/board.db" --log "$dir/access.log" --rate-limit 0 >"$dir/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 120); do grep -q "admin key" "$dir/out.txt" && break; sleep 1; done
grep -q "admin key" "$dir/out.txt" || { cat "$dir/out.txt"; exit 1; }
grep "console: index" "$dir/access.log" || true
port=$(grep -o '127.0.0.1:[0-9]*' "$dir/out.txt" | head -1)
api="http://$port/console/api"
db='projects%2Fvelquor%2Fdatabases%2F(default)'
order='collectibleCount%20desc%2ChighScore%20desc'
page="$api/page?database=$db&collection=leaderboardData&order=$order&pageSize=50"
ms() { curl -s -o "$dir/last.json" -w '%{time_total}' "$1" | awk '{printf "%.1f", $1 * 1000}'; }
field() { node -e "const j=require('$dir/last.json'); const v=($1); process.stdout.write(v === undefined ? '' : String(v))"; }
stats() { sort -n | awk '{a[NR]=$1} END {printf "median %.1f ms, max %.1f ms (%d requests)\n", a[int((NR+1)/2)], a[NR], NR}'; }

echo -n "first page of 50: "; for _ in $(seq 20); do ms "$page"; echo; done | stats
# Deep pages: follow the tokens 2,000 pages down (100,000 rows), timing every page.
token=""; : >"$dir/deep.txt"
for i in $(seq 2000); do
  u="$page"; [ -n "$token" ] && u="$u&pageToken=$token"
  ms "$u" >>"$dir/deep.txt"; echo >>"$dir/deep.txt"
  token=$(field "j.nextPageToken")
done
echo -n "pages 1-2000 (to rank $(field 'j.documents[49].rank')): "; stats <"$dir/deep.txt"
echo -n "pages 1901-2000: "; tail -100 "$dir/deep.txt" | stats
last=$(sqlite3 "file:$dir/board.db?mode=ro" "SELECT id FROM console_keys_collectibleCount_d_highScore_d WHERE db='projects/velquor/databases/(default)' AND parent='leaderboardData' ORDER BY k1 DESC, k2 DESC, id DESC LIMIT 1")
echo -n "rank of the last entry ($last): "
for _ in $(seq 5); do ms "$api/rank?database=$db&collection=leaderboardData&order=$order&id=$last"; echo; done | stats
echo "  its rank: $(field 'j.rank')"
mid=$(sqlite3 "file:$dir/board.db?mode=ro" "SELECT id FROM console_keys_collectibleCount_d_highScore_d WHERE db='projects/velquor/databases/(default)' AND parent='leaderboardData' ORDER BY k1, k2, id LIMIT 1 OFFSET 500000")
echo -n "rank of the middle entry ($mid): "
for _ in $(seq 5); do ms "$api/rank?database=$db&collection=leaderboardData&order=$order&id=$mid"; echo; done | stats
echo -n "search of a name prefix: "; for _ in $(seq 10); do ms "$api/search?database=$db&collection=users&field=userName&prefix=Pilot09999"; echo; done | stats
echo -n "players' summary, 30 days: "
for _ in $(seq 3); do ms "$api/events?database=$db&sessions=app_open&runs=game_over&length=survival_time&milestone=score&thresholds=6,100,500,1000&days=30"; echo; done | stats
echo "  events scanned: $(field 'j.scanned')"
