#!/usr/bin/env bash
# The leaderboard as a player meets it on a big board: a velquor-docstore on loopback holding COUNT
# board entries (default 200,000) with a name each, the player's own entry ranked in the middle,
# and the game in a window (under Xvfb when there is no display) pointed at it with --docstore. A
# script opens the leaderboard and takes a screenshot a second after the click; the log's
# timestamps give the time from the click ("Loading the AllTime leaderboard") to the rows shown.
# Everything lives in a temporary folder, removed at the end, unless OUT=DIR keeps the screenshot,
# the log and the state dump there.
# Usage: board-check.sh PATH/velquor PATH/velquor-docstore      (COUNT=..., OUT=DIR)
set -euo pipefail
game=${1:?usage: board-check.sh VELQUOR VELQUOR_DOCSTORE}
server=${2:?usage: board-check.sh VELQUOR VELQUOR_DOCSTORE}
count=${COUNT:-200000}
work=$(mktemp -d -t board-check-XXXXXX)
out=${OUT:-$work/out}
mkdir -p "$out"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

"$server" --port 0 --open --no-fsync --rate-limit 0 --data "$work/board.db" --log "$work/server.log" > "$work/server.out" 2>&1 &
pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -nE 's/.*listening.*:([0-9]+)$/\1/p' "$work/server.out" 2>/dev/null | head -1 || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the server did not start"; cat "$work/server.out"; exit 1; }

# The board: collectibles 0..999 and high scores spread, names Pilot{i}; the player holds the
# median collectibles (500) with a middling high score: about half the board ranks above it.
echo "filling $count entries on port $port ..."
timeout 900 python3 - "$port" "$count" <<'EOF'
import http.client, json, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
docs = "projects/velquor-game/databases/(default)/documents/"
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
t0 = time.time()
for first in range(0, count, 250):
    writes = []
    for i in range(first, min(count, first + 250)):
        uid = "%032x" % ((i * 2654435761) & 0xFFFFFFFF)
        writes.append({"update": {"name": docs + "leaderboardData/" + uid, "fields": {
            "collectibleCount": {"integerValue": str((i * 7919) % 1000)},
            "highScore": {"integerValue": str((i * 104729) % 50000)},
            "timestamp": {"stringValue": "2027-01-04 10:20:30"}}}})
        writes.append({"update": {"name": docs + "users/" + uid, "fields": {"userName": {"stringValue": "Pilot%d" % i}}}})
    conn.request("POST", "/v1/" + docs + ":commit", json.dumps({"writes": writes}), {"Content-Type": "application/json"})
    r = conn.getresponse()
    body = r.read()
    if r.status != 200:
        sys.exit("commit failed at %d: %d %s" % (first, r.status, body[:300]))
print("filled in %.1f s" % (time.time() - t0))
EOF

# The player: a data folder with its device id, 500 collectibles and a high score of 25,000; the
# game uploads that entry when it starts.
mkdir -p "$work/data"
echo "0123456789abcdef0123456789abcdef" > "$work/data/device_id"
cat > "$work/data/prefs.json" <<'EOF'
{"format": "velquor-prefs", "version": 1, "values": {
  "TotalCollectibles": {"type": "int", "value": 500},
  "HighScore": {"type": "int", "value": 25000},
  "SavedUsername": {"type": "string", "value": "MiddlePilot"}}}
EOF
cat > "$work/open.qa" <<'EOF'
# The menu settles and the entry goes up; the daily panel opens itself on a first launch: closed.
wait 3
click DailyRewardCloseButton
wait 0.5
click LeaderboardButton
wait 1
screenshot board.png
dump state board-state.json
dump ui board-ui.json
EOF
# Down the list to the player's own row, pinned under the top 100: twelve drags up the list.
for _ in $(seq 12); do
  printf 'touch began 270 150\nframes 1\ntouch moved 270 450\nframes 1\ntouch moved 270 750\nframes 1\ntouch ended 270 750\nwait 0.3\n'
done >> "$work/open.qa"
printf 'wait 1\nscreenshot board-own-row.png\nquit\n' >> "$work/open.qa"

run=("$game" --data-dir "$work/data" --docstore "http://127.0.0.1:$port" --script "$work/open.qa"
     --output-dir "$out" --log "$out/game.log" --now 2027-01-04T12:00:00)
rm -f "$out/game.log"
if [ -n "${DISPLAY:-}" ]; then "${run[@]}"; else xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"; fi

# The truth, from the fill's own numbers: the top 100 in the ranking's order (collectibles, then
# high score, both highest first, then the document name) and the player's rank, one more than the
# entries ranked before it; checked against the rows the screen shows (the UI dump).
python3 - "$count" "$out/board-ui.json" "$out/game.log" <<'EOF'
import datetime, json, re, sys
count, ui, log = int(sys.argv[1]), sys.argv[2], sys.argv[3]
me = ("0123456789abcdef0123456789abcdef", 500, 25000, "MiddlePilot")
board = [("%032x" % ((i * 2654435761) & 0xFFFFFFFF), (i * 7919) % 1000, (i * 104729) % 50000, "Pilot%d" % i)
         for i in range(count)] + [me]
board.sort(key=lambda e: (-e[1], -e[2], e[0]))
rank = board.index(me) + 1
expected = [(str(k + 1), e[3], str(e[2]), str(e[1])) for k, e in enumerate(board[:100])]
if rank > 100: expected.append((str(rank), me[3], str(me[2]), str(me[1])))
print("expected: rank %d of %d players" % (rank, len(board)))

def rows(node, out):
    if node.get("name") == "LeaderboardRow" and node.get("active"):
        t = {c["name"]: c.get("text", "") for c in node.get("children", [])}
        out.append((t.get("Rank"), t.get("Name"), t.get("Best"), t.get("Shards")))
    for c in node.get("children", []): rows(c, out)
    return out
shown, texts = [], []
def labels(node):
    if node.get("active") and "text" in node: texts.append(node["text"])
    for c in node.get("children", []): labels(c)
for canvas in json.load(open(ui))["canvases"]:
    rows(canvas["tree"], shown)
    labels(canvas["tree"])
ok = shown == expected
for want in ("Your Rank: #%d" % rank, "Total Players: %d" % len(board)):
    if want not in texts: print("not on screen: " + want); ok = False
if shown != expected:
    print("rows shown differ from the expected ones: %d shown, %d expected" % (len(shown), len(expected)))
    for k, (a, b) in enumerate(zip(shown, expected)):
        if a != b: print("  row %d: shown %s, expected %s" % (k + 1, a, b)); break
else:
    print("the %d rows shown are the expected ones (the last: %s)" % (len(shown), " ".join(shown[-1])))

t = {}
for line in open(log, encoding="utf-8"):
    m = re.match(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})", line)
    if not m: continue
    at = datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f")
    if "Loading the AllTime leaderboard" in line: t["open"] = at
    if "AllTime leaderboard shown" in line and "open" in t: t["shown"] = at
if "shown" in t:
    ms = (t["shown"] - t["open"]).total_seconds() * 1000
    print("click to rows shown: %.0f ms" % ms)
    ok = ok and ms <= 1000
else:
    print("the rows were not shown"); ok = False
sys.exit(0 if ok else 1)
EOF
echo "game:"
grep -E "🏆|Failed to fetch|answers no board queries" "$out/game.log" || true
if [ -n "${OUT:-}" ]; then echo "screenshots, log and dumps in $out"; fi
